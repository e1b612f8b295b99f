// A small market in a temporary directory, opened as a session opens it, with the
// trading and account routines wired to the test rig. Issue record 2 is ABC at
// 12.50, record 3 is XYZ at 45.00; trader 2 is the caller. Records are planted
// through the open channels and the header counts raised with them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_builder.h"
#include "bvsubs/data/market_files.h"
#include "bvsubs/market/option_value.h"
#include "bvsubs/trading/account.h"
#include "bvsubs/trading/option_trades.h"
#include "bvsubs/trading/stock_trades.h"
#include "data/temp_dir.h"
#include "fakes/rig.h"
#include "platform/files.h"

namespace bv::trading::test {

using data::test::Bytes;

inline constexpr float kAbc = 2, kXyz = 3;

struct Market {
  data::test::TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
  bv::testing::Rig r;
  data::Channels ch{*fs};
  data::MarketFiles files{r.s, ch};
  data::Calendar calendar{r.s, r.clock};
  market::OptionValue option_value{r.s};
  StockTrades stocks{r.s, ch, r.printer};
  OptionTrades options{r.s, ch, r.printer};
  Account account{r.s, ch, r.printer, calendar, option_value};

  Market() {
    data::MarketPlan setup;
    setup.base_year = 26;
    setup.issues.push_back(issue("ABC", "Abacus Cables", 12.5f, 400.0f));
    setup.issues.push_back(issue("XYZ", "Xylo Yards", 45.0f, 0.0f));
    data::create_market(*fs, setup);
    files.XDAT();
    r.colour.COL0();
    trader(2, "TEST TRADER", 10000, 10000, 0);
    trader(3, "OTHER TRADER", 10000, 10000, 0);
  }

  static data::IssuePlan issue(const char* ticker, const char* name, float price,
                               float outstanding) {
    data::IssuePlan i;
    i.ticker = ticker;
    i.name = name;
    i.price = price;
    i.history.fill(price);
    i.high = price;
    i.low = price;
    i.bias = 0;
    i.outstanding = outstanding;
    return i;
  }

  void trader(float rec, const std::string& name, float cash, float networth, float ror) {
    data::RecordChannel& t = ch[data::kTraders];
    clear(t);
    t.set(data::TR_NAME, name);
    t.set(data::TR_CASH, cash);
    t.set(data::TR_NETWORTH, networth);
    t.set(data::TR_ROR, ror);
    t.put(rec);
    r.s.TRADERS_COUNT = raise(t, data::TR_COUNT, rec);
  }

  void holding(float rec, float owner, float issue, float shares, float price, float tag = 0) {
    data::RecordChannel& o = ch[data::kOwners];
    clear(o);
    o.set(data::OW_TRADER, owner);
    o.set(data::OW_ISSUE, issue);
    o.set(data::OW_SHARES, shares);
    o.set(data::OW_TAG, tag);
    o.set(data::OW_PRICE, price);
    o.put(rec);
    r.s.OWNERS_COUNT = raise(o, data::OW_TRADER, rec);
  }

  void option(float rec, float owner, float issue, const char* kind, float expiry, float strike,
              float count, float price) {
    data::RecordChannel& o = ch[data::kOptions];
    clear(o);
    o.set(data::OP_TRADER, owner);
    o.set(data::OP_ISSUE, issue);
    o.set(data::OP_COUNT, count);
    o.set(data::OP_EXPIRY, expiry);
    o.set(data::OP_STRIKE, strike);
    o.set(data::OP_KIND, kind);
    o.set(data::OP_PRICE, price);
    o.put(rec);
    r.s.OPTIONS_COUNT = raise(o, data::OP_TRADER, rec);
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

  // Field values of a record as it stands on disk, read through a fresh channel.
  float disk(const char* file, std::size_t length, float rec, const data::Field& f) {
    data::RecordChannel c;
    c.open(*fs, file, length);
    c.get(rec);
    return c.num(f);
  }
  float trader_field(float rec, const data::Field& f) {
    return disk(data::kTraderFile, data::kTraderLength, rec, f);
  }
  Bytes record(const char* file, std::size_t length, long rec) {
    Bytes all = dir.read(file);
    std::size_t at = static_cast<std::size_t>(rec - 1) * length;
    if (at + length > all.size()) return {};
    return Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + length));
  }
  Bytes holding_bytes(long rec) { return record(data::kOwnerFile, data::kOwnerLength, rec); }
  Bytes option_bytes(long rec) { return record(data::kOptionFile, data::kOptionLength, rec); }
  std::size_t size_of(const char* file) { return dir.read(file).size(); }

  // Every market file's bytes, for checking that nothing was written.
  std::vector<Bytes> snapshot() {
    return {dir.read(data::kTraderFile), dir.read(data::kOwnerFile), dir.read(data::kStockFile),
            dir.read(data::kOptionFile)};
  }

  // The caller's text since the last call, one entry per line.
  std::vector<std::string> lines() {
    std::string sent = r.sent();
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = sent.find("\r\n", from)) != std::string::npos; from = at + 2)
      out.push_back(sent.substr(from, at - from));
    if (from < sent.size()) out.push_back(sent.substr(from) + "<no line end>");
    return out;
  }

 private:
  static void clear(data::RecordChannel& c) { c.buffer().assign(c.record_length(), 0); }
  // Raises the header count of a counted file to rec when it is below; the count.
  static float raise(data::RecordChannel& c, const data::Field& count, float rec) {
    c.get(1);
    if (c.num(count) < rec) {
      c.set(count, rec);
      c.put(1);
    }
    return c.num(count);
  }
};

}  // namespace bv::trading::test
