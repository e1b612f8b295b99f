// The local screen: an 80x25 text screen of the 16-colour PC palette, held as a
// grid of cells (character and colour). The grid is the truth: tests inspect it and
// a renderer mirrors it onto a real terminal.
//
// Rows and columns count from 1. Printing is confined to the text window: ending a
// line on the window's last row scrolls only the window's rows; text that runs past
// column 80 continues on the next row; a form feed (12) clears the window and puts
// the cursor at its top-left corner.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  void set_colour(int fg, int bg);
  int fg() const { return fg_; }
  int bg() const { return bg_; }

  // Places the cursor; a position off the screen is brought onto it.
  void locate(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }

  // Confines printing and scrolling to rows top..bottom; the cursor goes to the
  // window's first row.
  void set_window(int top, int bottom);
  int window_top() const { return top_; }
  int window_bottom() const { return bottom_; }

  // Prints text at the cursor in the current colour, ending the line when newline.
  // CR returns to column 1, LF ends the line, BEL is silent here, TAB moves to the
  // next multiple of 8; other bytes show as their PC glyphs.
  void print(std::string_view text, bool newline);
  // Moves forward to column col of the current row (nothing when already past it).
  void tab_to(int col);
  // Writes a line as the console device does: SGR colour, cursor and erase
  // sequences of ANSI (ECMA-48) are carried out, other sequences are dropped.
  void write_console(std::string_view text, bool newline);
  // Clears the whole screen to blanks in the current colour; the cursor goes home.
  void clear();

  const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  // The characters of a row as 80 bytes.
  std::string row_text(int row) const;
  // Grows on every change, so a renderer can skip unchanged frames.
  std::uint64_t version() const { return version_; }

 private:
  void put_char(std::uint8_t c);
  void new_line();
  void scroll_window();
  void clear_rows(int from, int to);
  void apply_sgr(std::string_view params);
  void apply_csi(char final, std::string_view params);

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int fg_ = 7, bg_ = 0;
  int row_ = 1, col_ = 1;
  int top_ = 1, bottom_ = kRows;
  bool bold_ = false;  // console SGR state: bright foreground
  std::uint64_t version_ = 0;
};

}  // namespace bv::platform
