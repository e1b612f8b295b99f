// The time limit and leaving the door.
//
// WARN_MSG raises the time warning the seconds left call for (three, two and one
// minute, then time expired), each at most once and only upward; WARN_PRT prints a
// pending warning behind a bell. PROGEXIT says goodbye (after the credits screen,
// USEREXIT, when CREDITS_FLAG is 1), pauses and hands the line back through PCB_RET
// and PRGEXIT, then ends the program by throwing ProgramEnd.
//
// The maker's own board gets a request for comments instead of the thanks line and
// no return message. Its name is compared exactly: same characters, case and length.
#pragma once

#include <string>
#include <utility>

#include "bvsubs/session/carrier.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/console.h"
#include "bvsubs/terminal/printer.h"
#include "platform/clock.h"

namespace bv::session {

inline constexpr const char* kMakersBoard = "The Harrowgate BBS";

// Who the credits screen names and where new releases are found.
struct Credits {
  std::string author = "The Brimvale Developers";
  std::string phone1 = "555-0100";
  std::string phone2 = "555-0101";
};

class Leaving {
 public:
  Leaving(State& s, terminal::Printer& printer, terminal::Console& console, CarrierWatch& carrier,
          platform::Clock& clock, Credits credits = {})
      : s_(s),
        printer_(printer),
        console_(console),
        carrier_(carrier),
        clock_(clock),
        credits_(std::move(credits)) {}

  void WARN_MSG();
  void WARN_PRT();
  void PROGEXIT();
  void USEREXIT();
  void PCB_RET();

 private:
  void piece(const std::string& text, int colour, bool end_line);
  void centred(const std::string& text, int colour);
  void empty_line();
  bool on_makers_board() const { return s_.BBS_NAME == kMakersBoard; }

  State& s_;
  terminal::Printer& printer_;
  terminal::Console& console_;
  CarrierWatch& carrier_;
  platform::Clock& clock_;
  Credits credits_;
};

}  // namespace bv::session
