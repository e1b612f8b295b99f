#include "bvsubs/trading/stock_trades.h"

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"

namespace bv::trading {

using namespace bv::data;

void StockTrades::BUY0() {
  RecordChannel& traders = ch_[kTraders];
  RecordChannel& stocks = ch_[kStocks];
  RecordChannel& owners = ch_[kOwners];
  const float q = s_.TRADE_QTY;
  const float p = s_.SHARE_PRICE;
  const std::string ticker = ticker_of(stocks);  // before the issue record is read again
  const PurchaseCost cost = purchase_cost(q, p);

  // Every record the purchase writes, built before anything is printed or written.
  const float cash_before = traders.num(TR_CASH);
  StagedRecord trader = stage_trader(traders, cost);

  stocks.get(s_.ISSUE_REC);
  StagedRecord issue(stocks);
  const float outstanding = s_.ISSUE_OUTSTANDING + q;
  issue.set(ST_OUTSTANDING, outstanding);

  // The trader's holding of the issue with room for the purchase.
  Slot slot = find_slot(owners, OW_TRADER, s_.OWNERS_COUNT, whole_key(s_.TRADER_REC),
                        [&](const RecordBytes& r) { return holding_takes(r, s_.ISSUE_REC, q); });
  StagedRecord holding(owners);
  if (slot.merge) {
    merge_purchase(holding, OW_SHARES, OW_PRICE, q, p);
  } else {
    holding.set(OW_TRADER, s_.TRADER_REC);
    holding.set(OW_ISSUE, s_.ISSUE_REC);
    holding.set(OW_SHARES, q);
    holding.set(OW_TAG, s_.NEW_HOLD_TAG);
    holding.set(OW_PRICE, p);
  }

  print_confirmation(s_, printer_, q, p, ticker, " shares of ", "share and paid $");

  s_.ACCT_CASH = cash_before;
  trader.put(traders, s_.TRADER_REC);
  s_.ISSUE_OUTSTANDING = outstanding;
  issue.put(stocks, s_.ISSUE_REC);
  if (slot.header) {
    s_.OWNERS_COUNT = slot.record;
    slot.header->put(owners, 1.0f);
  }
  s_.REC_NO = slot.record;
  holding.put(owners, slot.record);
}

}  // namespace bv::trading
