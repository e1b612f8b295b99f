// The local console: rows 1..23 are the scrolling text window that mirrors the
// caller's session, rows 24 and 25 the sysop's status rows (program, caller, clock;
// the legend of the sysop's keys).
//
// StatusClock::SCR_UPDATE redraws the clock on row 24 when its minute digits change
// and is called by every printer; Console::CLR_SCR clears both screens and draws the
// status rows. The two are split because the printers sit between them.
#pragma once

#include <string>

#include "bvsubs/state.h"
#include "bvsubs/terminal/colour.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace bv::terminal {

class Printer;

class StatusClock {
 public:
  StatusClock(State& s, platform::LocalScreen& screen, platform::Clock& clock, Colour& colour)
      : s_(s), screen_(screen), clock_(clock), colour_(colour) {}

  // Nothing to draw without a local display: that is looked at in place, since every
  // printed piece asks.
  void SCR_UPDATE() {
    if (s_.LOCAL_DISPLAY == 0.0f && s_.LOCAL_MODE == 0.0f) return;
    redraw();
  }

 private:
  void redraw();
  State& s_;
  platform::LocalScreen& screen_;
  platform::Clock& clock_;
  Colour& colour_;
  std::string drawn_;  // the time of day at the last redraw, all 8 characters
};

class Console {
 public:
  Console(State& s, platform::LocalScreen& screen, platform::Clock& clock, Colour& colour,
          Printer& printer)
      : s_(s), screen_(screen), clock_(clock), colour_(colour), printer_(printer) {}

  void CLR_SCR();

 private:
  void draw_status_row();
  void draw_legend_row();
  State& s_;
  platform::LocalScreen& screen_;
  platform::Clock& clock_;
  Colour& colour_;
  Printer& printer_;
};

}  // namespace bv::terminal
