#include "bvsubs/data/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_clock.h"

namespace bv::data {
namespace {

enum class Routine { XDAY, EXPR, ODAY };

struct CalendarCase {
  Routine routine;
  int month, day, year;         // the clock's date
  float input;                  // XDAY: BASE_YEAR; EXPR: REC_NO; ODAY: EXPIRY_MONTH
  float number;                 // XDAY: DAY_NUMBER; EXPR: EXPIRY_MONTH; ODAY: DAYS_LEFT
  const char* month_name = "";  // EXPR only
};

constexpr CalendarCase kCases[] = {
    // Market day numbers from base year 88.
    {Routine::XDAY, 1, 1, 1988, 88, 1},
    {Routine::XDAY, 3, 1, 1988, 88, 61},
    {Routine::XDAY, 12, 31, 1988, 88, 366},
    {Routine::XDAY, 1, 1, 1989, 88, 367},
    {Routine::XDAY, 3, 1, 1989, 88, 426},
    {Routine::XDAY, 1, 1, 2000, 88, 4384},  // 00 is taken as 100
    {Routine::XDAY, 3, 1, 2000, 88, 4444},  // 00 is a leap year
    // No century rule: 2100 (00) is a leap year, 1999 -> 2100 is 101 years on.
    {Routine::XDAY, 3, 1, 2100, 99, 426},
    {Routine::XDAY, 3, 1, 2100, 0, 61},
    // Expiry months of the series on offer.
    {Routine::EXPR, 6, 14, 1989, 1, 6, "JUN"},
    {Routine::EXPR, 6, 15, 1989, 1, 7, "JUL"},
    {Routine::EXPR, 11, 20, 1989, 1, 12, "DEC"},
    {Routine::EXPR, 11, 20, 1989, 2, 1, "JAN"},
    {Routine::EXPR, 11, 20, 1989, 3, 2, "FEB"},
    {Routine::EXPR, 12, 20, 1989, 1, 1, "JAN"},
    {Routine::EXPR, 12, 14, 1989, 3, 2, "FEB"},
    // Days left to the 15th of the expiry month.
    {Routine::ODAY, 6, 15, 1989, 6, 0},
    {Routine::ODAY, 6, 20, 1989, 6, -5},  // not rolled to the next year
    {Routine::ODAY, 12, 20, 1988, 1, 26},
    {Routine::ODAY, 12, 20, 1989, 1, 26},
    {Routine::ODAY, 5, 1, 1989, 6, 45},
    {Routine::ODAY, 2, 10, 1988, 3, 34},
    {Routine::ODAY, 11, 20, 1989, 12, 25},
    {Routine::ODAY, 11, 20, 1989, 1, 56},   // next year
    {Routine::ODAY, 11, 20, 1989, 2, 87},   // next year
    {Routine::ODAY, 11, 20, 1991, 3, 116},  // into leap year 92
    {Routine::ODAY, 12, 20, 1999, 3, 86},   // into 00, a leap year
};

TEST(Calendar, CasesOfTheThreeRoutines) {
  for (const CalendarCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.month) + "-" + std::to_string(c.day) + "-" +
                 std::to_string(c.year) + " input " + std::to_string(c.input));
    State s;
    testing::FakeClock clock(c.month, c.day, c.year, 36000.0);
    Calendar cal(s, clock);
    switch (c.routine) {
      case Routine::XDAY:
        s.BASE_YEAR = c.input;
        cal.XDAY();
        EXPECT_EQ(s.DAY_NUMBER, c.number);
        break;
      case Routine::EXPR:
        s.REC_NO = c.input;
        cal.EXPR();
        EXPECT_EQ(s.EXPIRY_MONTH, c.number);
        EXPECT_EQ(s.MONTH_NAME, c.month_name);
        EXPECT_EQ(s.DAY_NUMBER, static_cast<float>(c.day));
        EXPECT_EQ(s.REC_NO, c.input);
        break;
      case Routine::ODAY:
        s.EXPIRY_MONTH = c.input;
        cal.ODAY();
        EXPECT_EQ(s.DAYS_LEFT, c.number);
        EXPECT_EQ(s.EXPIRY_MONTH, c.input);
        break;
    }
  }
}

TEST(Calendar, YearCounterIsLeftInRndLimit) {
  State s;
  testing::FakeClock clock(1, 1, 2000, 0.0);
  Calendar cal(s, clock);

  s.BASE_YEAR = 88;
  s.RND_LIMIT = 12;
  cal.XDAY();
  EXPECT_EQ(s.RND_LIMIT, 100.0f);  // one past the last year counted

  clock.set_date(6, 1, 1988);
  s.RND_LIMIT = 12;
  cal.XDAY();  // the base year itself counts no year
  EXPECT_EQ(s.RND_LIMIT, 12.0f);

  clock.set_date(12, 20, 1999);
  s.EXPIRY_MONTH = 1;
  cal.ODAY();
  EXPECT_EQ(s.RND_LIMIT, 100.0f);  // the expiry year
  s.EXPIRY_MONTH = 12;
  cal.ODAY();
  EXPECT_EQ(s.RND_LIMIT, 99.0f);
}

TEST(Calendar, HelpersForOtherSubsystems) {
  EXPECT_STREQ(month_name(1), "JAN");
  EXPECT_STREQ(month_name(9), "SEP");
  EXPECT_STREQ(month_name(12), "DEC");
  EXPECT_STREQ(month_name(0), "???");
  EXPECT_STREQ(month_name(13), "???");
  EXPECT_EQ(day_of_year(3, 1, 88), 61.0f);
  EXPECT_EQ(day_of_year(3, 1, 89), 60.0f);
  EXPECT_EQ(day_of_year(2, 29, 0), 60.0f);
  EXPECT_EQ(day_of_year(12, 31, 0), 366.0f);
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_TRUE(is_leap_year(100));
  EXPECT_FALSE(is_leap_year(99));
}

TEST(Calendar, GarbageExpiryMonthDoesNotCrash) {
  State s;
  testing::FakeClock clock(5, 1, 1989, 0.0);
  Calendar cal(s, clock);
  s.REC_NO = 0;  // outside 1..3: month 4, as the rule gives
  cal.EXPR();
  EXPECT_EQ(s.MONTH_NAME, "APR");
  clock.set_date(1, 1, 1989);
  cal.EXPR();  // month 0
  EXPECT_EQ(s.EXPIRY_MONTH, 0.0f);
  EXPECT_EQ(s.MONTH_NAME, "???");

  // An expiry month of 13 from a damaged option record counts from 1 January.
  clock.set_date(5, 1, 1989);
  s.EXPIRY_MONTH = 13;
  cal.ODAY();
  EXPECT_EQ(s.DAYS_LEFT, -106.0f);
}

}  // namespace
}  // namespace bv::data
