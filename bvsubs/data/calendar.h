// The market calendar: today's market day number, the expiry month of an option
// series on offer and the days left to an expiry date, all from the clock's date.
//
// Promises: the date is read from the clock at every call as "MM-DD-YYYY" (month
// characters 1-2, day 4-5, two-digit year the last two). Years are two-digit and a
// year is a leap year when it is divisible by 4, with no century rule: 00 is a leap
// year, and so is a year count of 100 used for the next century. XDAY and ODAY use
// RND_LIMIT as their year counter and leave it changed. No file is touched.
#pragma once

#include <string>

#include "bvsubs/state.h"
#include "platform/clock.h"

namespace bv::data {

// "JAN" .. "DEC" for the months 1 to 12; "???" for any other number, so that a
// month field holding garbage prints as an obvious gap instead of crashing.
const char* month_name(int month);

// Days before the first of month 1..12 in a year of 365 days; 0 for any other
// month number (a garbage expiry month then counts from 1 January).
float days_before_month(float month);

// y divisible by 4: y x 0.25 equals its whole part.
bool is_leap_year(float year);

// The day of the year of day d of month m in two-digit year y (1 January is 1).
float day_of_year(float month, float day, float year);

class Calendar {
 public:
  Calendar(State& state, platform::Clock& clock) : s_(state), clock_(clock) {}

  // DAY_NUMBER = today's market day number, 1 January of BASE_YEAR being day 1.
  void XDAY();
  // From REC_NO (series 1..3): EXPIRY_MONTH and MONTH_NAME; DAY_NUMBER = day of month.
  void EXPR();
  // From EXPIRY_MONTH: DAYS_LEFT = days from today to the 15th of that month.
  void ODAY();

 private:
  struct Today {
    float month, day, year;  // year: two digits
  };
  Today today();

  State& s_;
  platform::Clock& clock_;
};

}  // namespace bv::data
