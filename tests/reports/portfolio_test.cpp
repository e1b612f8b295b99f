// The portfolio listing and its two flags, from a market on disk.
#include "bvsubs/reports/portfolio.h"

#include <gtest/gtest.h>

#include "reports/report_fixture.h"

namespace bv::testing {
namespace {

struct PortfolioTest : MarketFixture {
  reports::Portfolio portfolio{r.s, ch, r.printer};

  std::vector<std::string> list_for(int trader) {
    r.s.TRADER_REC = static_cast<float>(trader);
    r.s.FOUND_FLAG = 9;
    r.s.LONG_FOUND = 9;
    portfolio.PORT();
    return lines_of(r.sent());
  }
};

TEST_F(PortfolioTest, ListsTheTradersHoldingsAtTodaysHistoryPrice) {
  populate();
  r.colour.COL0();
  const std::vector<std::string> expected = {
      "   Your Stock Portfolio:",
      "        100 shares of BVR at $ 46.25 (bought at $ 40.50)",
      "         25 shares of BVR at $ 46.25 (bought at $ 44.00)",
  };
  EXPECT_EQ(list_for(2), expected);
  EXPECT_EQ(r.s.FOUND_FLAG, 1.0f);
  EXPECT_EQ(r.s.LONG_FOUND, 1.0f);
  EXPECT_EQ(r.s.TRADE_QTY, 25.0f);
  EXPECT_EQ(r.s.SHARE_PRICE, 46.25f);
}

TEST_F(PortfolioTest, ShortsReadSoldAndLargePricesOverflowTheMask) {
  populate();
  const std::vector<std::string> bob = {
      "   Your Stock Portfolio:",
      "        -50 shares of BVR at $ 46.25 (sold   at $ 48.00)",
      "         10 shares of OIL at $%1234.50 (bought at $%1000.25)",
  };
  EXPECT_EQ(list_for(3), bob);
  EXPECT_EQ(r.s.LONG_FOUND, 1.0f);

  // Carol's zero-share holding is skipped; she holds only shorts.
  const std::vector<std::string> carol = {
      "   Your Stock Portfolio:",
      "        -20 shares of OIL at $%1234.50 (sold   at $%1200.00)",
      "        -20 shares of BVR at $ 46.25 (sold   at $ 50.00)",
  };
  EXPECT_EQ(list_for(4), carol);
  EXPECT_EQ(r.s.FOUND_FLAG, 1.0f);
  EXPECT_EQ(r.s.LONG_FOUND, 0.0f);
}

TEST_F(PortfolioTest, NothingHeldGivesTheHeadingAloneAndClearsBothFlags) {
  populate();
  holding(10, 5, 2, 0, 45.0f);  // trader 5: a holding of 0 shares only
  count(data::kOwners, data::OW_TRADER, 10);
  r.s.OWNERS_COUNT = 10;
  EXPECT_EQ(list_for(5), std::vector<std::string>{"   Your Stock Portfolio:"});
  EXPECT_EQ(r.s.FOUND_FLAG, 0.0f);
  EXPECT_EQ(r.s.LONG_FOUND, 0.0f);
}

TEST_F(PortfolioTest, HoldingLinePiecesCarryTheirColours) {
  populate();
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  const std::string c0 = "\x1b[0;37;40m", c2 = "\x1b[1;32;40m", c3 = "\x1b[1;36;40m",
                    c4 = "\x1b[1;31;40m", c7 = "\x1b[1;37;40m";
  std::vector<std::string> lines = list_for(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], c0 + "     " + c2 + "   -50" + c0 + " shares of " + c3 + "BVR" + c0 +
                          " at $" + c7 + " 46.25" + c0 + " (sold   at $" + c4 + " 48.00" + c0 +
                          ")");
}

}  // namespace
}  // namespace bv::testing
