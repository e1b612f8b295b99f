// The system clock as the routines read it: the date as "MM-DD-YYYY", the time of
// day as "hh:mm:ss" (24-hour) and the seconds since midnight with their fraction.
#pragma once

#include <memory>
#include <string>

namespace bv::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string date() = 0;
  virtual std::string time() = 0;
  virtual double seconds() = 0;
  // Lets time pass between two polls of the clock (a real sleep; a fake advances).
  virtual void sleep(double seconds) = 0;
};

// The machine's local time. With a start instant "MM-DD-YYYY hh:mm:ss" the clock
// starts there and runs on at the machine's pace; a malformed instant throws
// std::invalid_argument.
std::unique_ptr<Clock> make_system_clock(const std::string& start_instant = "");

}  // namespace bv::platform
