// The valuation of every trader at once (the ranking's and the daily update's fast
// path) against ACCT, the one-trader valuation the account screen prints: on a
// market of many traders holding long and short shares and many option series, every
// trader's figures must come out the same to the last bit.
#include <gtest/gtest.h>

#include <random>

#include "host/fake_dialogue.h"
#include "host/market/daily.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;

TEST(ValueTraders, MatchesAcctForEveryTraderOnARandomMarket) {
  FakeDialogue d({FakeDialogue::issue("ABC", "Abacus Cables", 12.5f, 0.0f),
                  FakeDialogue::issue("XYZ", "Xylo Yards", 45.0f, 0.0f),
                  FakeDialogue::issue("PNY", "Penny Mines", 0.375f, 0.0f),
                  FakeDialogue::issue("BIG", "Big Holdings", 812.25f, 0.0f),
                  FakeDialogue::issue("MID", "Middle Ways", 97.125f, 0.0f)});
  // Each issue moves its own way, so a series' value depends on its issue's bias.
  const float biases[] = {-3.0f, 0.0f, 2.0f, 5.0f, -1.0f};
  for (int i = 0; i < 5; ++i) d.stock_field(2.0f + i, data::ST_BIAS, biases[i]);

  std::mt19937 draw(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(draw); };
  const int traders = 60;
  for (int t = 2; t <= traders + 1; ++t)
    d.trader(static_cast<float>(t), "TRADER " + std::to_string(t),
             static_cast<float>(pick(-20000, 60000)) + 0.25f * static_cast<float>(pick(0, 3)),
             10000.0f, 1.0f);
  // Holdings long and short, several a trader and some of one issue twice.
  for (int r = 2; r < 400; ++r) {
    int shares = pick(-500, 2000);
    d.holding(static_cast<float>(r), static_cast<float>(pick(2, traders + 1)),
              static_cast<float>(pick(2, 6)), static_cast<float>(shares), 10.0f);
  }
  // Calls and puts over every month and a spread of strikes, many positions of the
  // same series (the fast path values a series once), and some closed (count 0).
  const char* kinds[] = {"CA", "PU"};
  for (int r = 2; r < 700; ++r) {
    d.option(static_cast<float>(r), static_cast<float>(pick(2, traders + 1)),
             static_cast<float>(pick(2, 6)), kinds[pick(0, 1)], static_cast<float>(pick(1, 12)),
             static_cast<float>(5 * pick(0, 30)), static_cast<float>(pick(0, 40)), 1.0f);
  }

  Library& lib = d.lib();
  lib.XDAY();
  const std::vector<TraderValue> table = value_traders(lib);
  ASSERT_EQ(table.size(), static_cast<std::size_t>(traders));
  State& s = lib.state();
  int with_options = 0;
  for (const TraderValue& t : table) {
    SCOPED_TRACE(t.name);
    s.TRADER_REC = t.record;
    lib.channels()[data::kTraders].get(t.record);
    lib.ACCT();
    EXPECT_EQ(t.cash, s.ACCT_CASH);
    EXPECT_EQ(t.long_value, s.ACCT_LONG);
    EXPECT_EQ(t.short_value, s.ACCT_SHORT);
    EXPECT_EQ(t.options_value, s.ACCT_OPTIONS);
    EXPECT_EQ(t.networth, s.ACCT_NETWORTH);
    with_options += s.ACCT_OPTIONS > 0.0f;
  }
  EXPECT_GT(with_options, traders / 2);  // the market really holds options of value
}

}  // namespace
}  // namespace bv::host
