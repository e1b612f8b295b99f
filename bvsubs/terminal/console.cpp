#include "bvsubs/terminal/console.h"

#include <algorithm>

#include "bvsubs/terminal/printer.h"

namespace bv::terminal {

namespace {
constexpr int kStatusRow = 24;
constexpr int kLegendRow = 25;
constexpr int kLastTextRow = 23;
constexpr int kBlockEnd = 66;
constexpr int kStatusFieldCol = 68;
constexpr int kClockCol = 74;
constexpr int kWhite = 15, kYellow = 14, kBlue = 1;
const std::string kRowBlank(79, ' ');
}  // namespace

void StatusClock::redraw() {
  std::string now = clock_.time();
  if (now == drawn_) return;
  if (drawn_.size() >= 5 && now.size() >= 5 && now.compare(3, 2, drawn_, 3, 2) == 0) return;
  int row = screen_.row(), col = screen_.col();
  screen_.set_window(1, kStatusRow);
  drawn_ = now;
  screen_.locate(kStatusRow, kClockCol);
  screen_.set_colour(kWhite, kBlue);
  screen_.print(now.substr(0, 5), false);
  screen_.set_window(1, kLastTextRow);
  screen_.locate(row, col);
  if (s_.RESTORE_CYAN == 1.0f) s_.COLOR_NO = 3;
  colour_.COL_SET();
}

void Console::draw_status_row() {
  std::string now = clock_.time();
  screen_.locate(kStatusRow, 1);
  screen_.set_colour(kWhite, kBlue);
  screen_.print(kRowBlank, false);
  screen_.locate(kStatusRow, 2);
  screen_.print(s_.PROG_TITLE + " " + s_.PROG_VERSION, false);

  // The caller block always ends in column 66: it begins at 63 - 2 G - L, where L
  // is the length of the two names and the speed. When a long name would reach
  // back over the title, the block keeps its end and loses its front instead.
  bool graphics = s_.GRAPHICS_MODE == 1.0f;
  std::string block = s_.USER_NAME;
  block.append(" ").append(s_.USER_NAME2).append(" (").append(s_.CONNECT_SPEED);
  block.append(graphics ? "-G)" : ")");
  int start = kBlockEnd + 1 - static_cast<int>(block.size());
  int first_free = screen_.col() + 1;
  if (start < first_free) {
    std::size_t cut = static_cast<std::size_t>(first_free - start);
    block = cut < block.size() ? block.substr(cut) : std::string();
    start = first_free;
  }
  if (!block.empty()) {
    screen_.tab_to(start);
    screen_.print(block, false);
  }
  screen_.tab_to(kStatusFieldCol);
  screen_.print(s_.STATUS_FIELD.substr(0, 5), false);
  screen_.tab_to(kClockCol);
  screen_.print(now.substr(0, 5), false);
}

void Console::draw_legend_row() {
  screen_.locate(kLegendRow, 1);
  screen_.set_colour(kYellow, kBlue);
  screen_.print(kRowBlank, false);
  static const struct {
    int col;
    const char* text;
  } kLegend[] = {{2, "[F8]=Return to the BBS"},
                 {27, "[F9]=Display ON/OFF"},
                 {49, "[F10]=Chat ON"},
                 {65, "[Esc]=Chat OFF"}};
  for (const auto& item : kLegend) {
    screen_.locate(kLegendRow, item.col);
    screen_.print(item.text, false);
  }
}

void Console::CLR_SCR() {
  screen_.set_window(1, 25);
  printer_.clear_screen();
  s_.OUT_TEXT.clear();
  screen_.set_window(1, 25);
  if (s_.LOCAL_DISPLAY == 0.0f && s_.LOCAL_MODE == 0.0f) return;
  draw_status_row();
  draw_legend_row();
  screen_.set_window(1, kLastTextRow);
  s_.OUT_TEXT.clear();
  screen_.locate(1, 1);
  colour_.COL_SET();
}

}  // namespace bv::terminal
