// Mirrors the local screen onto a real terminal (ANSI/ECMA-48, UTF-8) through a file
// descriptor, for the sysop.
//
// present() sends only what changed since the last frame: cursor placement, colour
// (16 PC colours as the 8 normal and 8 bright ANSI colours) and the cells' glyphs
// translated from the PC character set, then puts the terminal's cursor where the
// screen's cursor is; the whole frame goes out in one write. The first frame, and
// the first after invalidate(), clears the terminal and draws every cell. The screen
// is drawn in the terminal's top-left 80x25 cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace bv::platform {

class TerminalRenderer {
 public:
  // The descriptor stays the caller's.
  explicit TerminalRenderer(int fd) : fd_(fd) {}

  // Switches to the terminal's alternate screen and clears it.
  void enter();
  // Resets colours, returns to the normal screen and shows the cursor.
  void leave();
  // Draws the changes since the last frame; nothing is written when there are none.
  void present(const LocalScreen& screen);
  // The terminal no longer shows the last frame (resized, written by someone else):
  // the next present() draws everything.
  void invalidate() { valid_ = false; }

 private:
  void send(const std::string& bytes);
  void move_to(std::string& out, int row, int col);
  void set_colour(std::string& out, const Cell& cell);

  int fd_;
  bool valid_ = false;
  std::array<std::array<Cell, LocalScreen::kCols>, LocalScreen::kRows> shown_{};
  std::uint64_t shown_version_ = 0;
  // The terminal's state as this renderer left it; row 0 means not known.
  int cursor_row_ = 0, cursor_col_ = 0;
  bool colour_known_ = false;
  std::uint8_t fg_ = 0, bg_ = 0;
};

}  // namespace bv::platform
