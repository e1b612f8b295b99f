// The option quote boards of one issue: a grid of option values for three strikes
// around the price (the price rounded down to a multiple of 10, and the two
// strikes 10 and 20 above it) against the three expiry months on offer.
//
// CALS values calls and PUTS puts; apart from the header line and the valuation
// the two boards are one routine. Both read SHARE_PRICE and OPTION_BIAS, which the
// caller sets from the record, and print five lines: header, three rows,
// an empty line. They touch no file; STRIKE_PRICE, REC_NO, EXPIRY_MONTH,
// MONTH_NAME, DAYS_LEFT and OPTION_PRICE are left as the last cell set them.
#pragma once

#include "bvsubs/data/calendar.h"
#include "bvsubs/market/option_value.h"
#include "bvsubs/reports/pieces.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::reports {

class OptionBoards {
 public:
  OptionBoards(State& state, terminal::Printer& printer, data::Calendar& calendar,
               market::OptionValue& value)
      : s_(state), out_(state, printer), calendar_(calendar), value_(value) {}

  void CALS();
  void PUTS();

 private:
  void board(const char* header, void (market::OptionValue::*valuation)());

  State& s_;
  Pieces out_;
  data::Calendar& calendar_;
  market::OptionValue& value_;
};

}  // namespace bv::reports
