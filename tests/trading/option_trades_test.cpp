// OPT0 as the caller and the disk see it: the confirmation, the trader record and
// the option position as written; the issue record is left alone.
#include "bvsubs/trading/option_trades.h"

#include <gtest/gtest.h>

#include "bvsubs/data/codec.h"
#include "trading/market_fixture.h"

namespace bv::trading::test {
namespace {

using namespace bv::data;

struct Series {
  const char* kind;
  float expiry, strike;
};

void buy(Market& m, float qty, float price, Series s, float issue = kAbc) {
  m.select(2, issue);
  m.r.s.TRADE_QTY = qty;
  m.r.s.OPTION_PRICE = price;
  m.r.s.OPTION_KIND = s.kind;
  m.r.s.EXPIRY_MONTH = s.expiry;
  m.r.s.STRIKE_PRICE = s.strike;
  m.options.OPT0();
}

TEST(TradeOptTest, FirstPurchaseConfirmsThenAppendsRecordTwo) {
  Market m;
  const Bytes stocks = m.dir.read(kStockFile);
  const Bytes owners = m.dir.read(kOwnerFile);
  m.r.s.SHARE_PRICE = 33;
  buy(m, 10, 1.5f, {"CA", 6, 50});
  EXPECT_EQ(m.lines(), (std::vector<std::string>{
                           "You bought 10 options on ABC at $1.5 per",
                           "each and paid $0.45 in commission costs.",
                           "Total cost of this transaction: $15.45",
                           "",
                       }));
  EXPECT_EQ(m.option_bytes(1), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', 0, 0, 0, 0}));
  // trader 2, issue 2, 10 options, June, strike 50, "CA", 1.50 each
  EXPECT_EQ(m.option_bytes(2),
            (Bytes{0x02, 0, 0x02, 0, 0x0A, 0, 0x06, 0, 0x32, 0, 'C', 'A', 0x00, 0x00, 0x40, 0x81}));
  EXPECT_EQ(m.size_of(kOptionFile), 32u);
  EXPECT_FLOAT_EQ(m.trader_field(2, TR_CASH), 9984.55f);
  EXPECT_FLOAT_EQ(m.trader_field(2, TR_NETWORTH), 9999.55f);
  EXPECT_FLOAT_EQ(m.r.s.ACCT_CASH, 10000.0f);
  EXPECT_EQ(m.r.s.OPTIONS_COUNT, 2.0f);
  EXPECT_EQ(m.r.s.REC_NO, 2.0f);
  // Outstanding shares, the issue record and the holdings are untouched.
  EXPECT_EQ(m.dir.read(kStockFile), stocks);
  EXPECT_EQ(m.dir.read(kOwnerFile), owners);
  EXPECT_FLOAT_EQ(m.r.s.ISSUE_OUTSTANDING, 400.0f);
  EXPECT_EQ(m.r.s.SHARE_PRICE, 33.0f);
}

TEST(TradeOptTest, OnlyTheSameSeriesOfTheSameTraderMerges) {
  struct Case {
    const char* what;
    Series series;
    float issue, qty;
    float rec;  // record booked: 3 = the position, 5 = a new one after the others
  };
  const Case cases[] = {
      {"same series", {"CA", 6, 50}, kAbc, 10, 3},
      {"put against a call", {"PU", 6, 50}, kAbc, 10, 5},
      {"other month", {"CA", 7, 50}, kAbc, 10, 5},
      {"other strike", {"CA", 6, 60}, kAbc, 10, 5},
      {"other issue", {"CA", 6, 50}, kXyz, 10, 5},
      {"kind of another length", {"C", 6, 50}, kAbc, 10, 5},
      {"merged count not below 32001", {"CA", 6, 50}, kAbc, 31991, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Market m;
    m.option(2, 3, kAbc, "CA", 6, 50, 10, 2);  // another trader's position in the series
    m.option(3, 2, kAbc, "CA", 6, 50, 10, 2);
    m.option(4, 2, kAbc, "PU", 7, 60, 10, 2);
    buy(m, c.qty, 3, c.series, c.issue);
    EXPECT_EQ(m.r.s.REC_NO, c.rec);
    EXPECT_EQ(m.r.s.OPTIONS_COUNT, c.rec == 5 ? 5.0f : 4.0f);
    EXPECT_EQ(m.disk(kOptionFile, kOptionLength, 1, OP_TRADER), m.r.s.OPTIONS_COUNT);
    EXPECT_EQ(m.disk(kOptionFile, kOptionLength, 2, OP_COUNT), 10.0f);
    EXPECT_EQ(m.disk(kOptionFile, kOptionLength, 4, OP_COUNT), 10.0f);
    if (c.rec == 3) {
      // 10 at 2.00 and 10 at 3.00: 20 at 2.50.
      EXPECT_EQ(m.option_bytes(3), (Bytes{0x02, 0, 0x02, 0, 0x14, 0, 0x06, 0, 0x32, 0, 'C', 'A',
                                          0x00, 0x00, 0x20, 0x82}));
    } else {
      EXPECT_EQ(m.disk(kOptionFile, kOptionLength, 3, OP_COUNT), 10.0f);
      EXPECT_FLOAT_EQ(m.disk(kOptionFile, kOptionLength, 3, OP_PRICE), 2.0f);
      RecordChannel got;
      got.open(*m.fs, kOptionFile, kOptionLength);
      got.get(5);
      EXPECT_EQ(got.num(OP_TRADER), 2.0f);
      EXPECT_EQ(got.num(OP_ISSUE), c.issue);
      EXPECT_EQ(got.num(OP_COUNT), c.qty);
      EXPECT_EQ(got.num(OP_EXPIRY), c.series.expiry);
      EXPECT_EQ(got.num(OP_STRIKE), c.series.strike);
      EXPECT_EQ(got.text(OP_KIND), (std::string(c.series.kind) + "  ").substr(0, 2));
      EXPECT_FLOAT_EQ(got.num(OP_PRICE), 3.0f);
    }
  }
}

TEST(TradeOptTest, AFreeRecordBelowTheCountIsReusedBeforeTheFileGrows) {
  Market m;
  m.option(2, 2, kAbc, "CA", 6, 50, 31995, 2);  // 31995 + 10 is not merged
  m.option(3, 0, kXyz, "PU", 1, 10, 5, 9);      // free: owner 0
  m.option(4, 3, kAbc, "CA", 6, 50, 10, 2);
  buy(m, 10, 1.5f, {"CA", 6, 50});
  EXPECT_EQ(m.r.s.REC_NO, 3.0f);
  EXPECT_EQ(m.r.s.OPTIONS_COUNT, 4.0f);
  EXPECT_EQ(m.size_of(kOptionFile), 64u);
  EXPECT_EQ(m.option_bytes(3),
            (Bytes{0x02, 0, 0x02, 0, 0x0A, 0, 0x06, 0, 0x32, 0, 'C', 'A', 0x00, 0x00, 0x40, 0x81}));
  EXPECT_EQ(m.disk(kOptionFile, kOptionLength, 2, OP_COUNT), 31995.0f);
}

TEST(TradeOptTest, AValueNoFieldCanHoldThrowsWithEveryFileUnchanged) {
  struct Case {
    const char* what;
    float qty, strike, expiry;
  };
  const Case cases[] = {
      {"count beyond 2 bytes", 40000, 50, 6},
      {"strike beyond 2 bytes", 10, 50000, 6},
      {"expiry beyond 2 bytes", 10, 50, 1e6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Market m;
    const std::vector<Bytes> before = m.snapshot();
    EXPECT_THROW(buy(m, c.qty, 1.5f, {"CA", c.expiry, c.strike}), FieldError);
    EXPECT_EQ(m.snapshot(), before);
    EXPECT_EQ(m.r.sent(), "");
    EXPECT_EQ(m.r.s.OPTIONS_COUNT, 1.0f);
  }
}

}  // namespace
}  // namespace bv::trading::test
