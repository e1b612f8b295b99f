// The small market (data/small_market.h) opened as a session opens it, with the
// trading and account routines wired to the test rig. Trader 2 is the caller "TEST
// TRADER", trader 3 "OTHER TRADER", each with $10,000.
#pragma once

#include <string>

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_files.h"
#include "bvsubs/market/option_value.h"
#include "bvsubs/trading/account.h"
#include "bvsubs/trading/option_trades.h"
#include "bvsubs/trading/stock_trades.h"
#include "data/byte_helpers.h"
#include "data/small_market.h"
#include "fakes/rig.h"

namespace bv::trading::test {

using bv::testing::kAbc;
using bv::testing::kXyz;
using data::test::Bytes;

struct Market : bv::testing::SmallMarket<Market> {
  bv::testing::Rig r;
  data::Channels ch{*fs};
  data::MarketFiles files{r.s, ch};
  data::Calendar calendar{r.s, r.clock};
  market::OptionValue option_value{r.s};
  StockTrades stocks{r.s, ch, r.printer};
  OptionTrades options{r.s, ch, r.printer};
  Account account{r.s, ch, r.printer, calendar, option_value};

  Market() {
    create(plan());
    files.XDAT();
    r.colour.COL0();
    trader(2, "TEST TRADER", 10000, 10000, 0);
    trader(3, "OTHER TRADER", 10000, 10000, 0);
  }

  // What SmallMarket plants and reads through.
  State& state() { return r.s; }
  data::Channels& channels() { return ch; }
  std::string sent() { return r.sent(); }

  // A trader record with its rate of return.
  void trader(float rec, const std::string& name, float cash, float networth, float ror) {
    trader_with(rec, name, cash, networth, data::TR_ROR, ror);
  }

  // The host's part before a trade: the caller's trader record and the issue in the
  // buffers, with the shared values that name them.
  void select(float trader_rec, float issue_rec) {
    r.s.TRADER_REC = trader_rec;
    ch[data::kTraders].get(trader_rec);
    r.s.ISSUE_REC = issue_rec;
    ch[data::kStocks].get(issue_rec);
    r.s.ISSUE_OUTSTANDING = ch[data::kStocks].num(data::ST_OUTSTANDING);
  }
};

}  // namespace bv::trading::test
