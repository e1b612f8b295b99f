// The commands' text in colour through the library's line printer: a piece of a line
// (as PRT_LNX prints it) or the rest of a line with its end (as PRT_LN), in colour
// COLOR_NO.
#pragma once

#include <string_view>

#include "bvsubs/library.h"

namespace bv::host {

inline void print_piece(Library& lib, std::string_view text, int colour = 0) {
  lib.state().COLOR_NO = static_cast<float>(colour);
  lib.printer().print(text, false);
}

inline void print_line(Library& lib, std::string_view text, int colour = 0) {
  lib.state().COLOR_NO = static_cast<float>(colour);
  lib.printer().print(text, true);
}

}  // namespace bv::host
