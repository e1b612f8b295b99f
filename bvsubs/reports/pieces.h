// Printing one piece of a report line: the text or the number, its colour and
// whether the line ends behind it. The reports build every line from these pieces
// so that each piece carries its own colour, as the line printer expects.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::reports {

enum class End { kStay, kLine };

class Pieces {
 public:
  Pieces(State& s, terminal::Printer& printer) : s_(s), printer_(printer) {}

  // text in colour, as PRT_LN or PRT_LNX prints it from OUT_TEXT (without the copy).
  void text(std::string_view text, int colour, End end = End::kStay) {
    s_.COLOR_NO = static_cast<float>(colour);
    printer_.print(text, end == End::kLine);
  }

  // FMT_VALUE = value through FMT_MASK = mask in colour, through PRT_FMT or PRT_FMTX.
  void number(float value, std::string_view mask, int colour, End end = End::kStay) {
    s_.FMT_VALUE = value;
    s_.FMT_MASK.assign(mask);
    print_number(colour, end);
  }

  // FMT_VALUE = value through the mask XFMT chooses for it.
  void amount(float value, int colour, End end = End::kStay) {
    s_.FMT_VALUE = value;
    printer_.XFMT();
    print_number(colour, end);
  }

  // A whole line of items, printed as its pieces one by one through text() and
  // number() print them (the printer's whole-line path): FMT_VALUE and FMT_MASK are
  // left as number() leaves them for the line's last number.
  void line(std::initializer_list<terminal::Printer::Item> items) {
    printer_.print_line(items);
    for (auto it = items.end(); it != items.begin();) {
      --it;
      if (it->kind == terminal::Printer::Item::Kind::kNumber) {
        s_.FMT_VALUE = it->value;
        s_.FMT_MASK.assign(it->mask.text);
        break;
      }
    }
  }

  // The page break that a line beginning with first would meet, met now: for a line
  // whose items are read only after it, as pieces printed one by one read them.
  void page_turn(std::string_view first) { printer_.page_turn(first); }

 private:
  void print_number(int colour, End end) {
    s_.COLOR_NO = static_cast<float>(colour);
    if (end == End::kLine)
      printer_.PRT_FMT();
    else
      printer_.PRT_FMTX();
  }

  State& s_;
  terminal::Printer& printer_;
};

}  // namespace bv::reports
