// The terminal layer wired to fakes: a state, a recording caller's line behind the
// port registers, the local screen model and a fake clock, with the colour table,
// carrier watch, status clock, printer and console built on them as the library
// builds them. Subsystem tests add what they need on top.
#pragma once

#include "bvsubs/session/carrier.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/colour.h"
#include "bvsubs/terminal/console.h"
#include "bvsubs/terminal/printer.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_line.h"
#include "platform/ports.h"
#include "platform/screen.h"

namespace bv::testing {

struct Rig {
  Rig() {
    s.MSR_PORT = platform::LinePorts::kCom1Msr;
    s.MCR_PORT = platform::LinePorts::kCom1Mcr;
    s.PROG_TITLE = "Brimvale Rally";
    s.PROG_VERSION = "BR2.0";
  }

  State s;
  FakeLine line;
  platform::LinePorts ports{&line};
  platform::LocalScreen screen;
  FakeClock clock;
  terminal::Colour colour{s, screen};
  session::CarrierWatch carrier{s, ports, &line, screen, colour};
  terminal::StatusClock status_clock{s, screen, clock, colour};
  terminal::Printer printer{s, &line, screen, colour, status_clock, carrier};
  terminal::Console console{s, screen, clock, colour, printer};

  // Prints one piece: text in colour, ending the line when end.
  void piece(const std::string& text, int colour_no = 0, bool end = false) {
    s.COLOR_NO = static_cast<float>(colour_no);
    s.OUT_TEXT = text;
    if (end)
      printer.PRT_LN();
    else
      printer.PRT_LNX();
  }
  // The caller's output so far, taken.
  std::string sent() { return line.take(); }
  // Text rows of the local screen, trailing blanks cut.
  std::string row(int r) const {
    std::string t = screen.row_text(r);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
};

}  // namespace bv::testing
