// The settlement of expired options looks at every position where it lies: the
// shared fields ODAY sets must still end as testing the positions one by one leaves
// them, whatever the positions around the last one tested.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bvsubs/data/layout.h"
#include "host/fake_dialogue.h"
#include "host/market/daily.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using testing::kAbc;
using testing::kCaller;
using testing::kOther;

struct Position {
  float owner;
  float month;
  float count = 2;
};

struct SettlementCase {
  const char* name;
  std::vector<Position> positions;  // records 2, 3, ...
  float trader;                     // 0: everyone's
  int settled;
  float last_month_tested;  // the month of the last held position of the trader(s)
};

TEST(Settlement, TheExpiryFieldsEndAsTheLastPositionTestedLeavesThem) {
  // On March 15th January has expired, April runs; months 0 and 13 are no listed
  // months and are worked out as they come.
  const std::vector<SettlementCase> cases = {
      {"an expired position taken, then a running one", {{kCaller, 1}, {kOther, 4}}, 0, 1, 4},
      {"a running position, then an expired one taken", {{kOther, 4}, {kCaller, 1}}, 0, 1, 1},
      {"a month met again after another", {{kCaller, 4}, {kOther, 6}, {kCaller, 4}}, 0, 0, 4},
      {"an expired month met again after another",
       {{kCaller, 1}, {kOther, 4}, {kOther, 1}},
       0,
       2,
       1},
      {"a stray month last", {{kCaller, 4}, {kOther, 13}}, 0, 1, 13},
      {"a stray month, then a listed one", {{kCaller, 0}, {kOther, 6}}, 0, 1, 6},
      {"free and empty positions behind the last held one",
       {{kCaller, 4}, {0, 1}, {kOther, 1, 0}},
       0,
       0,
       4},
      {"one trader's only", {{kCaller, 6}, {kOther, 1}, {kOther, 4}}, kCaller, 0, 6},
      {"owners that are no trader: the header's record, one past the last",
       {{kCaller, 4}, {1, 1}, {kOther + 1, 1}},
       0,
       0,
       4},
      {"the last trader's, an expired one taken", {{kCaller, 6}, {kOther, 1}}, kOther, 1, 1},
  };
  for (const SettlementCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogue d;
    float rec = 2;
    for (const Position& p : c.positions)
      d.option(rec++, p.owner, kAbc, "CA", p.month, 10, p.count, 1);
    d.clock.set_date(3, 15, 2026);
    d.s.EXPIRY_MONTH = -1;
    d.s.DAYS_LEFT = -1;
    d.s.RND_LIMIT = -1;

    EXPECT_EQ(settle_expired_options(d.lib(), c.trader), c.settled);
    const float month = d.s.EXPIRY_MONTH, days_left = d.s.DAYS_LEFT, year = d.s.RND_LIMIT;
    EXPECT_EQ(month, c.last_month_tested);
    d.s.EXPIRY_MONTH = c.last_month_tested;
    d.lib().ODAY();
    EXPECT_EQ(days_left, d.s.DAYS_LEFT);
    EXPECT_EQ(year, d.s.RND_LIMIT);
  }
}

// How long ago a series expired, from what ODAY leaves for its month: past its 15th
// this month, or a year before the 15th ODAY looks ahead to.
TEST(Settlement, TheExpiryDayIsFoundBackFromToday) {
  struct Case {
    const char* today;
    float month, days_left, expiry_year, back;
  };
  const Case cases[] = {
      {"02-17-2027", 2, -2, 27, 2},     // two days after the 15th
      {"02-15-2027", 2, 0, 27, 0},      // the day itself
      {"01-20-2027", 12, 329, 27, 36},  // ODAY looks to December 2027
      {"03-20-2028", 1, 301, 29, 65},   // to January 2029: 29 February 2028 between
      {"06-20-2028", 3, 268, 29, 97},   // to March 2029
  };
  for (const Case& c : cases)
    EXPECT_EQ(days_since_expiry(c.month, c.days_left, c.expiry_year), c.back) << c.today;
}

// The price recorded for a market day: slot 10 holds the last update's day 400, each
// slot before it a day earlier.
TEST(Settlement, ThePriceOfADayIsItsSlotsOrTheLastRecordedBeforeIt) {
  data::RecordChannel stock;  // never opened: its buffer and fields only
  stock.buffer().assign(data::kStockLength, 0);
  stock.set(data::ST_PRICE, 50.0f);
  for (int slot = 1; slot <= 60; ++slot)
    stock.set(data::ST_HIST(slot), 20.0f + static_cast<float>(slot) / 8.0f);
  stock.set(data::ST_HIST(7), 0.0f);  // never filled
  struct Case {
    float day, last;
    int index;
    float price;
  };
  const Case cases[] = {
      {398, 400, 10, 21.0f},   // slot 8
      {397, 400, 10, 20.75f},  // slot 7 holds none: slot 6, the day before
      {398, 400, 1, 27.375f},  // round the ring to slot 59
      {400, 400, 10, 50.0f},   // the last update's day: the current price
      {402, 400, 10, 50.0f},   // after it
      {340, 400, 10, 50.0f},   // older than the history
      {398, 0, 10, 50.0f},     // a market never updated
  };
  for (const Case& c : cases)
    EXPECT_EQ(price_on_day(stock, c.day, c.last, c.index), c.price) << c.day << " " << c.index;
}

}  // namespace
}  // namespace bv::host
