#include "bvsubs/reports/portfolio.h"

#include <cmath>
#include <string>

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"

namespace bv::reports {

namespace {

// The history slot HIST_INDEX names; a value outside the slots becomes 0, which the
// layout refuses with a FieldError rather than reading outside the record.
int history_slot(float index) {
  if (!(index >= 1.0f && index <= static_cast<float>(data::kHistorySlots))) return 0;
  return static_cast<int>(std::lround(index));
}

}  // namespace

void Portfolio::PORT() {
  using Item = terminal::Printer::Item;
  static constexpr terminal::MaskShape kShares("######"), kPrice("###.##");
  out_.text("   Your Stock Portfolio:", 0, End::kLine);
  s_.FOUND_FLAG = 0.0f;
  s_.LONG_FOUND = 0.0f;

  data::RecordChannel& owners = ch_[data::kOwners];
  data::RecordChannel& stocks = ch_[data::kStocks];
  // Every holding is read in turn (REC_NO counting them); the scan looks at the
  // others' records in place and takes only the trader's own.
  const float last = s_.OWNERS_COUNT;
  owners.scan(
      2, data::last_record(last),
      [&, trader = data::whole_key(s_.TRADER_REC)](const data::RecordBytes& r) {
        return r.whole(data::OW_TRADER) == trader && r.whole(data::OW_SHARES) != 0;
      },
      [&](long n) {
        s_.REC_NO = static_cast<float>(n);
        s_.TRADE_QTY = owners.num(data::OW_SHARES);
        stocks.get(owners.num(data::OW_ISSUE));
        s_.SHARE_PRICE = stocks.num(data::ST_HIST(history_slot(s_.HIST_INDEX)));

        // The ticker as it lies in the stock buffer, which nothing reads into before
        // the line is sent.
        out_.line({Item::own_text("     ", 0), Item::number(s_.TRADE_QTY, kShares, 2),
                   Item::own_text(" shares of ", 0),
                   Item::file_text(stocks.text_view(data::ST_NAME).substr(0, 3), 3),
                   Item::own_text(" at $", 0), Item::number(s_.SHARE_PRICE, kPrice, 7),
                   Item::own_text(s_.TRADE_QTY > 0.0f ? " (bought at $" : " (sold   at $", 0),
                   Item::number(owners.num(data::OW_PRICE), kPrice, 4), Item::own_text(")", 0)});

        if (s_.TRADE_QTY > 0.0f) s_.LONG_FOUND = 1.0f;
        s_.FOUND_FLAG = 1.0f;
        return false;
      });
  s_.REC_NO = data::loop_end(last);
}

}  // namespace bv::reports
