// Colour numbers 0..9 and the ANSI table: COL_SET applies the colour of the next
// piece on the local screen and queues its sequence for the caller; COL1 fills the
// table with ANSI sequences (the caller has graphics), COL0 empties it.
//
// This sits below both the printers and the carrier watch, which each need to set
// a colour, so neither has to see the other to do it.
#pragma once

#include <string>

#include "bvsubs/state.h"
#include "platform/screen.h"

namespace bv::terminal {

class Colour {
 public:
  Colour(State& s, platform::LocalScreen& screen) : s_(s), screen_(screen) {}

  void COL_SET();
  void COL0();
  void COL1();
  // COL_SET's work for the colour n of 0..9, its sequence put at the end of out.
  void put(int n, std::string& out) {
    show(n);
    out += s_.ANSI_COLOR(n);
  }
  // The two halves of it: the colour n of 0..9 on the local screen, and its sequence for
  // the caller.
  void show(int n);
  const std::string& sequence(int n) { return s_.ANSI_COLOR(n); }

 private:
  State& s_;
  platform::LocalScreen& screen_;
};

}  // namespace bv::terminal
