// A clock that moves only when the test says (or when the code sleeps on it).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace bv::testing {

class FakeClock : public platform::Clock {
 public:
  FakeClock() = default;
  FakeClock(int month, int day, int year, double seconds) { set(month, day, year, seconds); }

  void set(int month, int day, int year, double seconds) {
    month_ = month;
    day_ = day;
    year_ = year;
    seconds_ = seconds;
  }
  void set_date(int month, int day, int year) { set(month, day, year, seconds_); }
  void set_time(int h, int m, int s) { seconds_ = h * 3600.0 + m * 60.0 + s; }
  // Moves the time of day on; passing midnight wraps the time but keeps the date
  // (tests that cross a day set the date themselves).
  void advance(double s) { seconds_ = std::fmod(seconds_ + s, 86400.0); }

  std::string date() override {
    char b[48];
    std::snprintf(b, sizeof b, "%02d-%02d-%04d", month_, day_, year_);
    return b;
  }
  std::string time() override {
    int t = static_cast<int>(seconds_);
    char b[48];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return b;
  }
  double seconds() override { return seconds_; }
  void sleep(double s) override {
    slept += s;
    advance(s);
  }

  double slept = 0;

 private:
  int month_ = 1, day_ = 1, year_ = 2026;
  double seconds_ = 12 * 3600.0;
};

}  // namespace bv::testing
