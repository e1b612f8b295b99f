// The commands' text in colour through the library's line printer: a piece of a line
// (PRT_LNX) or the rest of a line with its end (PRT_LN), in colour COLOR_NO.
#pragma once

#include <string>

#include "bvsubs/library.h"

namespace bv::host {

inline void print_piece(Library& lib, const std::string& text, int colour = 0) {
  State& s = lib.state();
  s.COLOR_NO = static_cast<float>(colour);
  s.OUT_TEXT = text;
  lib.PRT_LNX();
}

inline void print_line(Library& lib, const std::string& text, int colour = 0) {
  State& s = lib.state();
  s.COLOR_NO = static_cast<float>(colour);
  s.OUT_TEXT = text;
  lib.PRT_LN();
}

}  // namespace bv::host
