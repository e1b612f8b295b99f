#include "bvsubs/reports/option_boards.h"

#include <cmath>

namespace bv::reports {

void OptionBoards::CALS() {
  board("   Call   Expir   Price   Expir   Price   Expir   Price", &market::OptionValue::CALP);
}

void OptionBoards::PUTS() {
  board("   Put    Expir   Price   Expir   Price   Expir   Price", &market::OptionValue::PUTP);
}

void OptionBoards::board(const char* header, void (market::OptionValue::*valuation)()) {
  out_.text(header, 0, End::kLine);
  const float base = std::floor(s_.SHARE_PRICE / 10.0f) * 10.0f;
  // Three rows, whatever the strikes: at prices where a single no longer tells
  // base + 10 from base the ladder repeats its strike instead of never ending.
  float strike = base;
  for (int row = 0; row < 3; ++row, strike = strike + 10.0f) {
    s_.STRIKE_PRICE = strike;
    out_.number(s_.STRIKE_PRICE, "######", 2);
    out_.text("     ", 0);
    for (int series = 1; series <= 3; ++series) {
      s_.REC_NO = static_cast<float>(series);
      calendar_.EXPR();
      calendar_.ODAY();
      (value_.*valuation)();
      out_.text(s_.MONTH_NAME, 4);
      out_.text("  ", 0);
      out_.number(s_.OPTION_PRICE, "###.###", 3);
      out_.text("    ", 0);
    }
    out_.text("", 0, End::kLine);
  }
  out_.text("", 0, End::kLine);
}

}  // namespace bv::reports
