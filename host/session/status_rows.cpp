#include "host/session/status_rows.h"

#include <algorithm>

namespace bv::host {

namespace {

constexpr int kStatusRow = 24, kLegendRow = 25, kLastTextRow = 23;
constexpr int kFieldCol = 24;        // two columns behind "Brimvale Rally BR2.0"
constexpr int kFieldWidth = 12;      // "9999 min left" never needs more than the room
constexpr int kCallerBlockEnd = 66;  // where the console ends the caller's block
constexpr int kChatKeysCol = 49;     // "[F10]=Chat ON" and "[Esc]=Chat OFF" from here
constexpr int kDisplayKeyCol = 27;   // "[F9]=Display ON/OFF"
constexpr int kWhite = 15, kYellow = 14, kBlue = 1, kRed = 4, kGrey = 7, kBlack = 0;

// Draws on a status row and puts everything back.
template <typename Draw>
void on_status_rows(platform::LocalScreen& screen, Draw draw) {
  if (screen.window_bottom() != kLastTextRow) return;  // no status rows drawn yet
  const int row = screen.row(), col = screen.col(), fg = screen.fg(), bg = screen.bg();
  screen.set_window(1, platform::LocalScreen::kRows);
  draw();
  screen.set_window(1, kLastTextRow);
  screen.locate(row, col);
  screen.set_colour(fg, bg);
}

}  // namespace

std::string minutes_left_text(int minutes, int width) {
  const std::string n = std::to_string(minutes < 0 ? 0 : minutes);
  for (const std::string& t : {n + " min left", n + " min", n + "m"})
    if (static_cast<int>(t.size()) <= width) return t;
  return "";
}

void draw_minutes_left(platform::LocalScreen& screen, const State& s, int minutes) {
  // The caller's block as the console lays it out, ending in its column.
  std::string block = s.USER_NAME;
  block.append(" ").append(s.USER_NAME2).append(" (").append(s.CONNECT_SPEED);
  block.append(s.GRAPHICS_MODE == 1.0f ? "-G)" : ")");
  const int block_start = kCallerBlockEnd + 1 - static_cast<int>(block.size());
  const int width = std::min(kFieldWidth, block_start - 1 - kFieldCol);
  if (width <= 0) return;
  const std::string text = minutes_left_text(minutes, width);
  on_status_rows(screen, [&] {
    screen.locate(kStatusRow, kFieldCol);
    screen.set_colour(kWhite, kBlue);
    screen.print(text + std::string(static_cast<std::size_t>(width) - text.size(), ' '), false);
  });
}

void blank_for_display_off(platform::LocalScreen& frame) {
  frame.set_window(1, platform::LocalScreen::kRows);
  frame.set_colour(kGrey, kBlack);
  for (int row = 1; row <= kLastTextRow; ++row) {
    frame.locate(row, 1);
    frame.print(std::string(platform::LocalScreen::kCols, ' '), false);
  }
  frame.locate(kLegendRow, kDisplayKeyCol);
  frame.set_colour(kWhite, kRed);
  frame.print("[F9]=Display is OFF", false);
  frame.locate(1, 1);
}

void hide_chat_keys(platform::LocalScreen& screen) {
  on_status_rows(screen, [&] {
    screen.locate(kLegendRow, kChatKeysCol);
    screen.set_colour(kYellow, kBlue);
    screen.print(std::string(platform::LocalScreen::kCols - kChatKeysCol, ' '), false);
  });
}

}  // namespace bv::host
