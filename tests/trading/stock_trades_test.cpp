// BUY0 as the caller and the disk see it: the confirmation text, then the trader,
// issue and holding records as written.
#include "bvsubs/trading/stock_trades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bvsubs/data/codec.h"
#include "trading/market_fixture.h"

namespace bv::trading::test {
namespace {

using namespace bv::data;

const std::string E = "\x1b";

struct TradeBuyTest : ::testing::Test {
  Market m;

  void buy(float qty, float price, float issue = kAbc) {
    m.select(2, issue);
    m.r.s.TRADE_QTY = qty;
    m.r.s.SHARE_PRICE = price;
    m.r.s.NEW_HOLD_TAG = 7;
    m.stocks.BUY0();
  }
};

TEST_F(TradeBuyTest, FirstPurchaseConfirmsThenAppendsRecordTwo) {
  buy(100, 12.5f);
  EXPECT_EQ(m.lines(), (std::vector<std::string>{
                           "You bought 100 shares of ABC at $12.5 per",
                           "share and paid $37.50 in commission costs.",
                           "Total cost of this transaction: $1287.50",
                           "",
                       }));
  // Header: count 2, its other bytes as they were; the holding: trader 2, issue 2,
  // 100 shares, tag 7, price 12.5.
  EXPECT_EQ(m.holding_bytes(1), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.holding_bytes(2),
            (Bytes{0x02, 0, 0x02, 0, 0x64, 0, 0x07, 0, 0x00, 0x00, 0x48, 0x84}));
  EXPECT_EQ(m.size_of(kOwnerFile), 24u);
  EXPECT_FLOAT_EQ(m.trader_field(2, TR_CASH), 8712.5f);
  EXPECT_FLOAT_EQ(m.trader_field(2, TR_NETWORTH), 9962.5f);
  EXPECT_FLOAT_EQ(m.trader_field(3, TR_CASH), 10000.0f);
  EXPECT_FLOAT_EQ(m.disk(kStockFile, kStockLength, kAbc, ST_OUTSTANDING), 500.0f);

  EXPECT_FLOAT_EQ(m.r.s.ACCT_CASH, 10000.0f);
  EXPECT_FLOAT_EQ(m.r.s.ISSUE_OUTSTANDING, 500.0f);
  EXPECT_EQ(m.r.s.OWNERS_COUNT, 2.0f);
  EXPECT_EQ(m.r.s.REC_NO, 2.0f);
  // The buffers hold the records as written.
  EXPECT_FLOAT_EQ(m.ch[kTraders].num(TR_CASH), 8712.5f);
  EXPECT_FLOAT_EQ(m.ch[kStocks].num(ST_OUTSTANDING), 500.0f);
  EXPECT_EQ(m.ch[kOwners].num(OW_SHARES), 100.0f);
}

TEST_F(TradeBuyTest, ConfirmationCarriesEachPiecesColour) {
  m.r.colour.COL1();
  m.r.s.OUT_PREFIX.clear();
  buy(100, 12.5f);
  const std::string c0 = E + "[0;37;40m", c2 = E + "[1;32;40m", c3 = E + "[1;36;40m",
                    c4 = E + "[1;31;40m", c5 = E + "[1;35;40m", c7 = E + "[1;37;40m";
  EXPECT_EQ(m.r.sent(), c0 + "You bought" + c4 + " 100" + c0 + " shares of " + c3 + "ABC" + c0 +
                            " at $" + c7 + "12.5" + c0 + " per\r\n" +  //
                            c0 + "share and paid $" + c5 + "37.50" + c0 +
                            " in commission costs.\r\n" +                                    //
                            c0 + "Total cost of this transaction: $" + c2 + "1287.50\r\n" +  //
                            c0 + "\r\n");
  EXPECT_EQ(m.r.s.COLOR_NO, 0.0f);
  EXPECT_EQ(m.r.s.OUT_PREFIX, "");
}

TEST_F(TradeBuyTest, MergesIntoTheTradersHoldingOfTheIssue) {
  struct Case {
    float held, held_price, qty, price;
    float shares, avg, cash, networth;
  };
  const Case cases[] = {
      {100, 10, 50, 13, 150, 11, 9330.5f, 9980.5f},  // long averaged
      {-100, 20, 40, 15, -60, 20, 9382, 9982},       // short part bought back: price kept
      {-100, 20, 150, 15, 50, 5, 7682.5f, 9932.5f},  // short turned long: (2250-2000)/50
      {0, 7, 30, 9, 30, 9, 9721.9f, 9991.9f},        // an emptied holding is reused
      {-100, 20, 100, 15, 0, 20, 8455, 9955},        // bought back to 0: price kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.held << " + " << c.qty);
    Market mk;
    mk.holding(2, 3, kAbc, 500, 1);  // another trader's holding of the issue
    mk.holding(3, 2, kXyz, 10, 1);   // the trader's holding of another issue
    mk.holding(4, 2, kAbc, c.held, c.held_price, 5);
    mk.select(2, kAbc);
    mk.r.s.TRADE_QTY = c.qty;
    mk.r.s.SHARE_PRICE = c.price;
    mk.r.s.NEW_HOLD_TAG = 9;
    mk.stocks.BUY0();
    EXPECT_EQ(mk.r.s.REC_NO, 4.0f);
    EXPECT_EQ(mk.r.s.OWNERS_COUNT, 4.0f);
    EXPECT_EQ(mk.disk(kOwnerFile, kOwnerLength, 1, OW_TRADER), 4.0f);
    EXPECT_EQ(mk.disk(kOwnerFile, kOwnerLength, 4, OW_SHARES), c.shares);
    EXPECT_FLOAT_EQ(mk.disk(kOwnerFile, kOwnerLength, 4, OW_PRICE), c.avg);
    EXPECT_EQ(mk.disk(kOwnerFile, kOwnerLength, 4, OW_TAG), 5.0f);  // the tag is never changed
    EXPECT_EQ(mk.disk(kOwnerFile, kOwnerLength, 2, OW_SHARES), 500.0f);
    EXPECT_EQ(mk.disk(kOwnerFile, kOwnerLength, 3, OW_SHARES), 10.0f);
    EXPECT_FLOAT_EQ(mk.trader_field(2, TR_CASH), c.cash);
    EXPECT_FLOAT_EQ(mk.trader_field(2, TR_NETWORTH), c.networth);
    EXPECT_EQ(mk.size_of(kOwnerFile), 48u);
  }
}

TEST_F(TradeBuyTest, LongHoldingMergeBytes) {
  m.holding(2, 2, kAbc, 100, 10, 5);
  buy(50, 13);
  // 150 shares at 11.00, tag 5 kept.
  EXPECT_EQ(m.holding_bytes(2),
            (Bytes{0x02, 0, 0x02, 0, 0x96, 0, 0x05, 0, 0x00, 0x00, 0x30, 0x84}));
  EXPECT_EQ(m.lines()[0], "You bought 50 shares of ABC at $13 per");
}

TEST_F(TradeBuyTest, AFullHoldingIsPassedForTheNextWithRoom) {
  m.holding(2, 2, kAbc, 31990, 10);  // 31990 + 20 is not below 32001
  m.holding(3, 0, 0, 0, 0);          // free, but a holding with room comes first
  m.holding(4, 2, kAbc, 500, 10);
  buy(20, 10);
  EXPECT_EQ(m.r.s.REC_NO, 4.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 2, OW_SHARES), 31990.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 3, OW_TRADER), 0.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 4, OW_SHARES), 520.0f);
}

TEST_F(TradeBuyTest, WithoutRoomTheFirstFreeRecordIsTakenBeforeTheFileGrows) {
  m.holding(2, 2, kAbc, 31990, 10);
  m.holding(3, 3, kAbc, 10, 10);
  m.holding(4, 0, 9, 9, 9);  // free: owner 0, whatever else it holds
  m.holding(5, 0, 0, 0, 0);
  buy(20, 10);
  EXPECT_EQ(m.r.s.REC_NO, 4.0f);
  EXPECT_EQ(m.r.s.OWNERS_COUNT, 5.0f);
  EXPECT_EQ(m.holding_bytes(1), (Bytes{0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.holding_bytes(4),
            (Bytes{0x02, 0, 0x02, 0, 0x14, 0, 0x07, 0, 0x00, 0x00, 0x20, 0x84}));
  EXPECT_EQ(m.holding_bytes(5), (Bytes(12, 0)));
  EXPECT_EQ(m.size_of(kOwnerFile), 60u);
}

TEST_F(TradeBuyTest, NoRoomAndNoFreeRecordAppends) {
  m.holding(2, 2, kAbc, 31990, 10);
  buy(20, 10);
  EXPECT_EQ(m.r.s.REC_NO, 3.0f);
  EXPECT_EQ(m.r.s.OWNERS_COUNT, 3.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 1, OW_TRADER), 3.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 2, OW_SHARES), 31990.0f);
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 3, OW_SHARES), 20.0f);
}

TEST_F(TradeBuyTest, UninitialisedHeaderNeverHasTheHoldingWrittenOverIt) {
  // An empty holdings file reads its count as 0: the holding still goes to record 2.
  m.dir.write(kOwnerFile, Bytes{});
  m.r.s.OWNERS_COUNT = 0;
  buy(100, 12.5f);
  EXPECT_EQ(m.r.s.REC_NO, 2.0f);
  EXPECT_EQ(m.r.s.OWNERS_COUNT, 2.0f);
  EXPECT_EQ(m.holding_bytes(1), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.disk(kOwnerFile, kOwnerLength, 2, OW_SHARES), 100.0f);
}

TEST_F(TradeBuyTest, AValueNoFieldCanHoldThrowsBeforeAnythingIsWrittenOrPrinted) {
  struct Case {
    const char* what;
    float qty, price, tag, trader;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"share count beyond 2 bytes", 40000, 1, 7, 2},
      {"cash not a number", 10, nan, 7, 2},
      {"cash beyond a single", 1e30f, 1e30f, 7, 2},
      {"tag beyond 2 bytes", 20, 1, 70000, 2},
  };
  m.holding(2, 2, kAbc, 31990, 10);  // no room: a new holding would be made
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> before = m.snapshot();
    m.select(c.trader, kAbc);
    m.r.s.TRADE_QTY = c.qty;
    m.r.s.SHARE_PRICE = c.price;
    m.r.s.NEW_HOLD_TAG = c.tag;
    m.r.s.REC_NO = 99;
    EXPECT_THROW(m.stocks.BUY0(), FieldError);
    EXPECT_EQ(m.snapshot(), before);
    EXPECT_EQ(m.r.sent(), "");
    EXPECT_EQ(m.r.s.OWNERS_COUNT, 2.0f);
    EXPECT_FLOAT_EQ(m.r.s.ISSUE_OUTSTANDING, 400.0f);
    EXPECT_EQ(m.r.s.REC_NO, 99.0f);
    EXPECT_FLOAT_EQ(m.ch[kTraders].num(TR_CASH), 10000.0f);  // the buffer is not booked
  }
}

TEST_F(TradeBuyTest, TickerIsTheFirstThreeCharactersOfTheName) {
  buy(3, 0.25f, kXyz);
  EXPECT_EQ(m.lines(), (std::vector<std::string>{
                           "You bought 3 shares of XYZ at $.25 per",
                           "share and paid $0.02 in commission costs.",
                           "Total cost of this transaction: $0.77",
                           "",
                       }));
}

}  // namespace
}  // namespace bv::trading::test
