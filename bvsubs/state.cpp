#include "bvsubs/state.h"

namespace bv {

std::string& State::ANSI_COLOR(int n) {
  switch (n) {
    case 1:
      return ANSI_COLOR1;
    case 2:
      return ANSI_COLOR2;
    case 3:
      return ANSI_COLOR3;
    case 4:
      return ANSI_COLOR4;
    case 5:
      return ANSI_COLOR5;
    case 6:
      return ANSI_COLOR6;
    case 7:
      return ANSI_COLOR7;
    case 8:
      return ANSI_COLOR8;
    case 9:
      return ANSI_COLOR9;
    default:
      return ANSI_COLOR0;
  }
}

}  // namespace bv
