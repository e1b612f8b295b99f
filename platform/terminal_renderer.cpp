#include "platform/terminal_renderer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437.h"

namespace bv::platform {

namespace {

// PC palette order (black, blue, green, cyan, red, magenta, brown, light grey) to the
// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ansi_foreground(int pc) {
  return (pc & 8 ? 90 : 30) + kPcToAnsi[pc & 7];
}
int ansi_background(int pc) {
  return (pc & 8 ? 100 : 40) + kPcToAnsi[pc & 7];
}

}  // namespace

void TerminalRenderer::enter() {
  send("\x1b[?1049h\x1b[0m\x1b[2J\x1b[H");
  valid_ = false;
}

void TerminalRenderer::leave() {
  send("\x1b[0m\x1b[?1049l\x1b[?25h");
  valid_ = false;
}

void TerminalRenderer::move_to(std::string& out, int row, int col) {
  if (row == cursor_row_ && col == cursor_col_) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  cursor_row_ = row;
  cursor_col_ = col;
}

void TerminalRenderer::set_colour(std::string& out, const Cell& cell) {
  if (colour_known_ && cell.fg == fg_ && cell.bg == bg_) return;
  out += "\x1b[" + std::to_string(ansi_foreground(cell.fg)) + ";" +
         std::to_string(ansi_background(cell.bg)) + "m";
  colour_known_ = true;
  fg_ = cell.fg;
  bg_ = cell.bg;
}

void TerminalRenderer::present(const LocalScreen& screen) {
  const int want_row = screen.row();
  // Past the last column the screen holds a wrap still to come; the terminal
  // shows that as the cursor on column 80.
  const int want_col = std::min(screen.col(), LocalScreen::kCols);
  if (valid_ && screen.version() == shown_version_ && cursor_row_ == want_row &&
      cursor_col_ == want_col) {
    return;
  }

  std::string out;
  const bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    colour_known_ = false;
    cursor_row_ = cursor_col_ = 0;
  }
  for (int r = 1; r <= LocalScreen::kRows; ++r) {
    for (int c = 1; c <= LocalScreen::kCols; ++c) {
      const Cell& cell = screen.cell(r, c);
      Cell& shown = shown_[r - 1][c - 1];
      if (!full && cell == shown) continue;
      move_to(out, r, c);
      set_colour(out, cell);
      out += cp437_to_utf8(cell.ch);
      shown = cell;
      if (c < LocalScreen::kCols) {
        ++cursor_col_;
      } else {
        cursor_row_ = cursor_col_ = 0;  // terminals differ at the right margin
      }
    }
  }
  move_to(out, want_row, want_col);
  shown_version_ = screen.version();
  valid_ = true;
  send(out);
}

void TerminalRenderer::send(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd_, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) break;
      if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    } else {
      break;
    }
  }
  // What did not get through is not on the terminal: draw everything next time.
  if (left > 0) valid_ = false;
}

}  // namespace bv::platform
