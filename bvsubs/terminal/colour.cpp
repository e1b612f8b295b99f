#include "bvsubs/terminal/colour.h"

namespace bv::terminal {

namespace {

struct LocalPair {
  int fg, bg;
};
// Local colours of the colour numbers: 1..7 the bright counterparts on black,
// 0 normal white on black, 8 black on bright white, 9 red on bright white.
constexpr LocalPair kLocal[10] = {{7, 0},  {9, 0},  {10, 0}, {11, 0}, {12, 0},
                                  {13, 0}, {14, 0}, {15, 0}, {0, 15}, {4, 15}};

const std::string kEsc = "\x1b";

}  // namespace

void Colour::COL_SET() {
  // Only the whole numbers 0..9 are colours; any other number sets none.
  const float c = s_.COLOR_NO;
  if (c >= 0.0f && c <= 9.0f) {
    const int n = static_cast<int>(c);
    if (static_cast<float>(n) == c) put(n, s_.OUT_PREFIX);
  }
  s_.COLOR_NO = 0;
}

void Colour::show(int n) {
  screen_.set_colour(kLocal[n].fg, kLocal[n].bg);
}

void Colour::COL1() {
  s_.OUT_PREFIX = kEsc + "[1;33;40m";
  s_.ANSI_CYAN = kEsc + "[1;36;40m";
  s_.ANSI_COLOR1 = kEsc + "[1;34;40m";
  s_.ANSI_COLOR2 = kEsc + "[1;32;40m";
  s_.ANSI_COLOR3 = kEsc + "[1;36;40m";
  s_.ANSI_COLOR4 = kEsc + "[1;31;40m";
  s_.ANSI_COLOR5 = kEsc + "[1;35;40m";
  s_.ANSI_COLOR6 = kEsc + "[1;33;40m";
  s_.ANSI_COLOR7 = kEsc + "[1;37;40m";
  s_.ANSI_COLOR8 = kEsc + "[1;30;47m";
  s_.ANSI_COLOR9 = kEsc + "[1;47m" + kEsc + "[0;31m";
  s_.ANSI_COLOR0 = kEsc + "[0;37;40m";
  s_.GRAPHICS_MODE = 1;
}

void Colour::COL0() {
  s_.GRAPHICS_MODE = 0;
  s_.OUT_PREFIX.clear();
  s_.ANSI_CYAN.clear();
  for (int n = 0; n <= 9; ++n) s_.ANSI_COLOR(n).clear();
}

}  // namespace bv::terminal
