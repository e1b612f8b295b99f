#include "platform/screen.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace bv::platform {

void LocalScreen::set_colour(int fg, int bg) {
  fg_ = fg & 15;
  bg_ = bg & 15;
}

void LocalScreen::locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void LocalScreen::set_window(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, top, kRows);
  top_ = top;
  bottom_ = bottom;
  row_ = top_;
  col_ = 1;
}

void LocalScreen::clear_rows(int from, int to) {
  for (int r = from; r <= to; ++r) {
    for (auto& c : cells_[r - 1])
      c = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  }
  ++version_;
}

void LocalScreen::clear() {
  clear_rows(1, kRows);
  row_ = top_;
  col_ = 1;
}

void LocalScreen::scroll_window() {
  for (int r = top_; r < bottom_; ++r) cells_[r - 1] = cells_[r];
  clear_rows(bottom_, bottom_);
}

void LocalScreen::new_line() {
  col_ = 1;
  if (row_ >= bottom_) {
    if (row_ == bottom_) scroll_window();
    row_ = std::max(row_, bottom_);
    // A cursor placed below the window (the status rows) stays where it is.
  } else {
    ++row_;
  }
}

void LocalScreen::put_char(std::uint8_t c) {
  if (col_ > kCols) new_line();
  cells_[row_ - 1][col_ - 1] =
      Cell{c, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  ++col_;
  ++version_;
}

void LocalScreen::print(std::string_view text, bool newline) {
  for (unsigned char c : text) {
    switch (c) {
      case 12:
        clear_rows(top_, bottom_);
        row_ = top_;
        col_ = 1;
        break;
      case 13:
        col_ = 1;
        break;
      case 10:
        new_line();
        break;
      case 7:
        break;
      case 9:
        do put_char(' ');
        while ((col_ - 1) % 8 != 0 && col_ <= kCols);
        break;
      default:
        put_char(c);
    }
  }
  if (newline) new_line();
}

void LocalScreen::tab_to(int col) {
  col = std::clamp(col, 1, kCols);
  if (col > col_) col_ = col;
}

std::string LocalScreen::row_text(int row) const {
  std::string s;
  for (const auto& c : cells_[row - 1]) s.push_back(static_cast<char>(c.ch));
  return s;
}

namespace {
std::vector<int> parse_params(std::string_view params) {
  std::vector<int> out;
  std::size_t i = 0;
  while (i <= params.size()) {
    std::size_t j = params.find(';', i);
    if (j == std::string_view::npos) j = params.size();
    int v = 0;
    std::from_chars(params.data() + i, params.data() + j, v);
    out.push_back(v);
    i = j + 1;
  }
  return out;
}
// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the
// PC palette's (black, blue, green, cyan, red, magenta, brown, white).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

void LocalScreen::apply_sgr(std::string_view params) {
  for (int p : parse_params(params)) {
    if (p == 0) {
      bold_ = false;
      fg_ = 7;
      bg_ = 0;
    } else if (p == 1) {
      bold_ = true;
      fg_ |= 8;
    } else if (p == 22) {
      bold_ = false;
      fg_ &= 7;
    } else if (p >= 30 && p <= 37) {
      fg_ = kAnsiToPc[p - 30] | (bold_ ? 8 : 0);
    } else if (p >= 40 && p <= 47) {
      bg_ = kAnsiToPc[p - 40];
    }
  }
}

void LocalScreen::apply_csi(char final, std::string_view params) {
  std::vector<int> p = parse_params(params);
  auto arg = [&](std::size_t i, int dflt) { return i < p.size() && p[i] > 0 ? p[i] : dflt; };
  auto erase_in_row = [&](int row, int from, int to) {
    to = std::min(to, kCols);
    for (int c = from; c <= to; ++c)
      cells_[row - 1][c - 1] =
          Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    ++version_;
  };
  switch (final) {
    case 'm':
      apply_sgr(params);
      break;
    case 'H':
    case 'f':
      // Rows count from the window's top and stay inside it, so a title file
      // cannot write over the status rows below the window.
      locate(std::min(bottom_, top_ + arg(0, 1) - 1), arg(1, 1));
      break;
    case 'A':
      row_ = std::max(top_, row_ - arg(0, 1));
      break;
    case 'B':
      row_ = std::min(bottom_, row_ + arg(0, 1));
      break;
    case 'C':
      col_ = std::min(kCols, col_ + arg(0, 1));
      break;
    case 'D':
      col_ = std::max(1, col_ - arg(0, 1));
      break;
    case 'J':
      // 0: from the cursor to the window's end, 1: from the window's start to the
      // cursor, 2: the whole window, and the cursor goes to its top-left corner.
      if (arg(0, 0) == 2) {
        clear_rows(top_, bottom_);
        row_ = top_;
        col_ = 1;
      } else if (arg(0, 0) == 0) {
        erase_in_row(row_, col_, kCols);
        if (row_ < bottom_) clear_rows(row_ + 1, bottom_);
      } else if (arg(0, 0) == 1) {
        if (row_ > top_) clear_rows(top_, row_ - 1);
        erase_in_row(row_, 1, col_);
      }
      break;
    case 'K':
      // 0: from the cursor to the row's end, 1: from its start to the cursor,
      // 2: the whole row.
      if (arg(0, 0) == 0) {
        erase_in_row(row_, col_, kCols);
      } else if (arg(0, 0) == 1) {
        erase_in_row(row_, 1, col_);
      } else if (arg(0, 0) == 2) {
        erase_in_row(row_, 1, kCols);
      }
      break;
    default:
      break;
  }
}

void LocalScreen::write_console(std::string_view text, bool newline) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == 27 && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j >= text.size()) break;  // an unfinished sequence is dropped
      apply_csi(text[j], text.substr(i + 2, j - i - 2));
      i = j + 1;
    } else if (text[i] == 27) {
      // Any other escape sequence: its intermediate bytes (space to '/') and its
      // final byte, as in ESC ( B.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
      i = j + 1;
    } else {
      print(text.substr(i, 1), false);
      ++i;
    }
  }
  if (newline) new_line();
}

}  // namespace bv::platform
