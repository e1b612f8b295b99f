// Option purchases: OPT0 confirms a purchase of TRADE_QTY options at OPTION_PRICE
// on the issue in the stock buffer and books it into the trader record (cash less
// 103 % of quantity x price, stored net worth less the 3 % commission) and an
// option position of the trader. The issue record is not touched.
//
// Promises: a position is its owner, issue, expiry month, strike and kind; the
// purchase merges into the first position of the same series whose count stays
// below 32001 (average price weighted by count, commission excluded), else takes
// the first free option record, else appends one and raises the header count
// (written before the position). The kind matches only when the 2-character field
// equals OPTION_KIND as a whole. Every record is built and checked before the
// confirmation is printed, and the whole confirmation is printed before any record
// is written: a value a field cannot hold throws FieldError with nothing printed
// and every file unchanged. Leaves ACCT_CASH = cash before
// the trade, REC_NO = the position booked, OPTIONS_COUNT raised when a record was
// added.
#pragma once

#include "bvsubs/data/channel.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::trading {

class OptionTrades {
 public:
  OptionTrades(State& state, data::Channels& channels, terminal::Printer& printer)
      : s_(state), ch_(channels), printer_(printer) {}

  void OPT0();

 private:
  State& s_;
  data::Channels& ch_;
  terminal::Printer& printer_;
};

}  // namespace bv::trading
