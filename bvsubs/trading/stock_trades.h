// Share purchases: BUY0 confirms a purchase of TRADE_QTY shares at SHARE_PRICE of
// the issue in the stock buffer and books it into the trader record (cash less
// 103 % of quantity x price, stored net worth less the 3 % commission), the issue
// record (outstanding shares) and a holding of the trader in that issue.
//
// Promises: the purchase merges into the first holding of the trader in the issue
// whose count stays below 32001 (long or short, average price weighted by shares,
// commission excluded), else takes the first free holding record, else appends one
// and raises the header count (written before the holding). Every record is built
// and checked before the confirmation is printed, and the whole confirmation is
// printed before any record is written: a value a field cannot hold throws
// FieldError with nothing printed and every file unchanged.
// Leaves ACCT_CASH = cash before the trade, ISSUE_OUTSTANDING = the new outstanding
// count, REC_NO = the holding booked, OWNERS_COUNT raised when a record was added.
#pragma once

#include "bvsubs/data/channel.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::trading {

class StockTrades {
 public:
  StockTrades(State& state, data::Channels& channels, terminal::Printer& printer)
      : s_(state), ch_(channels), printer_(printer) {}

  void BUY0();

 private:
  State& s_;
  data::Channels& ch_;
  terminal::Printer& printer_;
};

}  // namespace bv::trading
