#include "bvsubs/trading/option_trades.h"

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"

namespace bv::trading {

using namespace bv::data;

void OptionTrades::OPT0() {
  RecordChannel& traders = ch_[kTraders];
  RecordChannel& stocks = ch_[kStocks];
  RecordChannel& options = ch_[kOptions];
  const float q = s_.TRADE_QTY;
  const float p = s_.OPTION_PRICE;
  const std::string ticker = ticker_of(stocks);
  const PurchaseCost cost = purchase_cost(q, p);

  // Every record the purchase writes, built before anything is printed or written.
  const float cash_before = traders.num(TR_CASH);
  StagedRecord trader = stage_trader(traders, cost);

  // The trader's position in the same series with room for the purchase.
  Slot slot = find_slot(
      options, OP_TRADER, s_.OPTIONS_COUNT, whole_key(s_.TRADER_REC), [&](const RecordBytes& r) {
        return position_takes(r, s_.ISSUE_REC, q, s_.EXPIRY_MONTH, s_.STRIKE_PRICE, s_.OPTION_KIND);
      });
  StagedRecord position(options);
  if (slot.merge) {
    merge_purchase(position, OP_COUNT, OP_PRICE, q, p);
  } else {
    position.set(OP_TRADER, s_.TRADER_REC);
    position.set(OP_ISSUE, s_.ISSUE_REC);
    position.set(OP_COUNT, q);
    position.set(OP_EXPIRY, s_.EXPIRY_MONTH);
    position.set(OP_STRIKE, s_.STRIKE_PRICE);
    position.set(OP_KIND, s_.OPTION_KIND);
    position.set(OP_PRICE, p);
  }

  print_confirmation(s_, printer_, q, p, ticker, " options on ", "each and paid $");

  s_.ACCT_CASH = cash_before;
  trader.put(traders, s_.TRADER_REC);
  if (slot.header) {
    s_.OPTIONS_COUNT = slot.record;
    slot.header->put(options, 1.0f);
  }
  s_.REC_NO = slot.record;
  position.put(options, slot.record);
}

}  // namespace bv::trading
