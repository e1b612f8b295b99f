// The date a member applies a coordinator's day on: the calendar's market day run
// backwards, so that the calendar gives the day again.
#include "host/league/league_market.h"

#include <gtest/gtest.h>

#include "bvsubs/data/calendar.h"
#include "bvsubs/state.h"

namespace bv::host::league {
namespace {

// A clock whose date is whatever the test last put in text; the time stands still at 04:00 and
// sleep returns at once.
class TextClock : public platform::Clock {
 public:
  std::string text;
  std::string date() override { return text; }
  std::string time() override { return "04:00:00"; }
  double seconds() override { return 4 * 3600.0; }
  void sleep(double) override {}
};

TEST(LeagueMarketDay, TheDateOfAMarketDayIsTheOneTheCalendarCountsItFrom) {
  const struct {
    float day, base;
    const char* date;
  } dates[] = {{1, 26, "01-01-2026"},   {69, 27, "03-10-2027"},  {59, 28, "02-28-2028"},
               {60, 28, "02-29-2028"},  {61, 28, "03-01-2028"},  {366, 28, "12-31-2028"},
               {367, 28, "01-01-2029"}, {366, 99, "01-01-2000"}, {60, 0, "02-29-2000"}};
  // Day 1 is January 1 of the base year, so day 60 is February 29 in 2028, and day 366 from base
  // 99 carries into 2000.
  for (const auto& d : dates) EXPECT_EQ(date_of_market_day(d.day, d.base), d.date) << d.day;
  for (float bad : {0.0f, -3.0f, 1.5f, 50000.0f}) EXPECT_FALSE(date_of_market_day(bad, 26));
  EXPECT_FALSE(date_of_market_day(10, 100));

  State s;
  TextClock clock;
  data::Calendar calendar(s, clock);
  // 1500 days are over four years, so each run crosses a leap day, and the one from 98 also
  // crosses the century.
  for (const float base : {25.0f, 28.0f, 98.0f}) {
    s.BASE_YEAR = base;
    for (float day = 1; day <= 1500; day += 1) {
      // The date has to be in the clock before XDAY counts the day from it.
      clock.text = *date_of_market_day(day, base);
      calendar.XDAY();
      ASSERT_EQ(s.DAY_NUMBER, day) << clock.text;
    }
  }
}

}  // namespace
}  // namespace bv::host::league
