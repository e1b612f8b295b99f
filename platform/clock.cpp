#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace bv::platform {

namespace {

using SysClock = std::chrono::system_clock;

class SystemClock : public Clock {
 public:
  explicit SystemClock(std::chrono::nanoseconds offset) : offset_(offset) {}

  std::string date() override {
    return cached(date_, [](const std::tm& tm, char* buf, std::size_t n) {
      std::snprintf(buf, n, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    });
  }
  std::string time() override {
    return cached(time_, [](const std::tm& tm, char* buf, std::size_t n) {
      std::snprintf(buf, n, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    });
  }
  double seconds() override {
    auto t = now();
    std::tm tm = local(t);
    auto whole = SysClock::to_time_t(t);
    double frac = std::chrono::duration<double>(t - SysClock::from_time_t(whole)).count();
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + frac;
  }
  void sleep(double s) override {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
  }

 private:
  SysClock::time_point now() const {
    return SysClock::now() + std::chrono::duration_cast<SysClock::duration>(offset_);
  }
  static std::tm local(SysClock::time_point t) {
    std::time_t tt = SysClock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
  }
  // The status row asks for the time at every printed piece, and each log line for
  // both: a text is made at most once a second.
  struct Text {
    std::time_t of = 0;
    std::string text;
  };
  template <class Form>
  const std::string& cached(Text& t, Form form) {
    const SysClock::time_point now_at = now();
    const std::time_t tt = SysClock::to_time_t(now_at);
    if (tt != t.of || t.text.empty()) {
      char buf[48];
      form(local(now_at), buf, sizeof buf);
      t.of = tt;
      t.text = buf;
    }
    return t.text;
  }

  std::chrono::nanoseconds offset_;
  Text date_, time_;
};

}  // namespace

std::unique_ptr<Clock> make_system_clock(const std::string& start) {
  std::chrono::nanoseconds offset{0};
  if (!start.empty()) {
    int mo, d, y, h, mi, s;
    char tail;
    if (std::sscanf(start.c_str(), "%2d-%2d-%4d %2d:%2d:%2d%c", &mo, &d, &y, &h, &mi, &s, &tail) !=
            6 ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1900 || y > 9999 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0) {
      throw std::invalid_argument("clock start \"" + start +
                                  "\" is not of the form MM-DD-YYYY hh:mm:ss");
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t target = std::mktime(&tm);
    if (target == static_cast<std::time_t>(-1) || tm.tm_mday != d) {
      throw std::invalid_argument("clock start \"" + start + "\" is not a real date");
    }
    offset = SysClock::from_time_t(target) - SysClock::now();
  }
  return std::make_unique<SystemClock>(offset);
}

}  // namespace bv::platform
