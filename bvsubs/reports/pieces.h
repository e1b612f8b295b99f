// Printing one piece of a report line: the text or the number, its colour and
// whether the line ends behind it. The reports build every line from these pieces
// so that each piece carries its own colour, as the line printer expects.
#pragma once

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
