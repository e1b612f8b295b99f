// What an account carries: the most a trade may take is the last quantity that leaves
// the margin buying power at 0 or more once the trade is booked, and one more is not
// carried.
#include "host/market/trading_rules.h"

#include <gtest/gtest.h>

namespace bv::host {
namespace {

TEST(TradingRules, TheMostCarriedLeavesTheBuyingPowerAtZeroOrMore) {
  const AccountFigures fresh{10000.0f, 0.0f, 0.0f, 0.0f};
  // Short 100 shares sold at 20: cash 10000 + 1940, short liabilities 2060.
  const AccountFigures short_100{11940.0f, 0.0f, 2060.0f, 0.0f};
  // Cash 15000 against short liabilities of 10300 (500 shares at 20): no buying power.
  const AccountFigures under{15000.0f, 0.0f, 10300.0f, 0.0f};
  struct Case {
    const char* what;
    AccountFigures account;
    TradeTerms terms;
    int most;
  };
  const Case cases[] = {
      // 535 x 34.25 = 18323.75 of stock leaves 20000 - 1.09 x 18323.75 = 27.1.
      {"new trader buys shares", fresh, {TradeKind::buy_shares, 34.25f}, 535},
      // Options carry no margin: paid from cash, 1522 x 6.375 x 1.03 = 9993.8.
      {"new trader buys options", fresh, {TradeKind::buy_options, 6.375f}, 1522},
      {"new trader sells short", fresh, {TradeKind::sell_short, 34.25f}, 181},
      {"buying back frees power", short_100, {TradeKind::buy_shares, 20.0f, 100.0f}, 1006},
      {"under water buys back", under, {TradeKind::buy_shares, 20.0f, 500.0f}, 931},
      {"under water sells short", under, {TradeKind::sell_short, 20.0f}, 0},
      {"a price of 0 is not carried", fresh, {TradeKind::buy_options, 0.0f}, 32000},
  };
  for (const Case& c : cases) {
    const int most = most_carried(c.account, c.terms, 32000);
    EXPECT_EQ(most, c.most) << c.what;
    if (most > 0) {
      EXPECT_TRUE(account_carries(c.account, c.terms, static_cast<float>(most))) << c.what;
    }
    if (most < 32000) {
      EXPECT_FALSE(account_carries(c.account, c.terms, static_cast<float>(most + 1))) << c.what;
      EXPECT_LT(buying_power_after(c.account, c.terms, static_cast<float>(most + 1)), 0.0f);
    }
  }
}

TEST(TradingRules, AMarginDebitNeverPassesTheNetWorth) {
  // The most a new trader may buy leaves a debit within his net worth.
  const AccountFigures fresh{10000.0f, 0.0f, 0.0f, 0.0f};
  const float price = 12.5f;
  const float n = static_cast<float>(most_carried(fresh, {TradeKind::buy_shares, price}, 32000));
  const float cash = 10000.0f - n * price * 1.03f;
  const float long_value = n * price * 0.97f;
  EXPECT_EQ(n, 1467.0f);
  EXPECT_LE(-cash, cash + long_value);
}

}  // namespace
}  // namespace bv::host
