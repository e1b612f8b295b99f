#include "bvsubs/data/calendar.h"

#include <cctype>
#include <cmath>
#include <string_view>

namespace bv::data {

namespace {

constexpr const char* kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr float kDaysBefore[12] = {0.0f,   31.0f,  59.0f,  90.0f,  120.0f, 151.0f,
                                   181.0f, 212.0f, 243.0f, 273.0f, 304.0f, 334.0f};

// The number a piece of date text reads as: leading blanks, an optional sign and
// the digits that follow; text that is no number reads as 0.
float val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  float sign = 1.0f;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1.0f;
    ++i;
  }
  float n = 0.0f;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    n = n * 10.0f + static_cast<float>(text[i] - '0');
  return sign * n;
}

std::string_view piece(std::string_view text, std::size_t at, std::size_t len) {
  return at < text.size() ? text.substr(at, len) : std::string_view{};
}

// A whole month number 1..12 as a table index 0..11, or -1.
int month_index(float month) {
  if (!(month >= 1.0f && month <= 12.0f) || std::floor(month) != month) return -1;
  return static_cast<int>(month) - 1;
}

}  // namespace

const char* month_name(int month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "???";
}

float days_before_month(float month) {
  int i = month_index(month);
  return i < 0 ? 0.0f : kDaysBefore[i];
}

bool is_leap_year(float year) {
  float quarter = year * 0.25f;
  return quarter == std::floor(quarter);
}

float day_of_year(float month, float day, float year) {
  float n = day + days_before_month(month);
  if (is_leap_year(year) && month > 2.0f) n = n + 1.0f;
  return n;
}

Calendar::Today Calendar::today() {
  std::string date = clock_.date();
  std::string_view d = date;
  std::string_view year = d.size() >= 2 ? d.substr(d.size() - 2) : d;
  return Today{val(piece(d, 0, 2)), val(piece(d, 3, 2)), val(year)};
}

void Calendar::XDAY() {
  Today t = today();
  float y = t.year;
  s_.DAY_NUMBER = day_of_year(t.month, t.day, y);
  if (y < s_.BASE_YEAR) y = y + 100.0f;
  if (y == s_.BASE_YEAR) return;
  // RND_LIMIT is the year counter: it runs from BASE_YEAR and is left one past the
  // last year counted. A corrupt header year so far below zero that adding 1 no
  // longer changes it in single precision would count for ever: stop there.
  for (s_.RND_LIMIT = s_.BASE_YEAR; s_.RND_LIMIT <= y - 1.0f; s_.RND_LIMIT = s_.RND_LIMIT + 1.0f) {
    if (s_.RND_LIMIT + 1.0f == s_.RND_LIMIT) break;
    s_.DAY_NUMBER = s_.DAY_NUMBER + 365.0f;
    if (is_leap_year(s_.RND_LIMIT)) s_.DAY_NUMBER = s_.DAY_NUMBER + 1.0f;
  }
}

void Calendar::EXPR() {
  Today t = today();
  s_.DAY_NUMBER = t.day;
  if (t.day < 15.0f)
    s_.EXPIRY_MONTH = t.month + s_.REC_NO - 1.0f;
  else
    s_.EXPIRY_MONTH = t.month + s_.REC_NO;
  if (s_.EXPIRY_MONTH > 12.0f) s_.EXPIRY_MONTH = s_.EXPIRY_MONTH - 12.0f;
  int m = month_index(s_.EXPIRY_MONTH);
  s_.MONTH_NAME = month_name(m + 1);
}

void Calendar::ODAY() {
  Today t = today();
  float today_number = day_of_year(t.month, t.day, t.year);
  // RND_LIMIT holds the expiry year. A month equal to the current one is this
  // year's, even after its 15th.
  s_.RND_LIMIT = s_.EXPIRY_MONTH < t.month ? t.year + 1.0f : t.year;
  float expiry_number = 15.0f + days_before_month(s_.EXPIRY_MONTH);
  if (is_leap_year(s_.RND_LIMIT) && s_.EXPIRY_MONTH > 2.0f) expiry_number = expiry_number + 1.0f;
  if (s_.RND_LIMIT > t.year)
    expiry_number = expiry_number + (is_leap_year(t.year) ? 366.0f : 365.0f);
  s_.DAYS_LEFT = expiry_number - today_number;
}

}  // namespace bv::data
