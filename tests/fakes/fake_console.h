// The sysop's console for tests: the keys the test presses are read a byte at a time,
// and the last screen presented is kept for the test to look at.
#pragma once

#include <deque>
#include <string>

#include "platform/console.h"
#include "platform/screen.h"

namespace bv::testing {

class FakeConsole : public platform::Console {
 public:
  // The escape sequences of the sysop's keys as a terminal sends them.
  static constexpr const char* kF8 = "\x1b[19~";
  static constexpr const char* kF9 = "\x1b[20~";
  static constexpr const char* kF10 = "\x1b[21~";
  static constexpr const char* kUp = "\x1b[A";
  static constexpr const char* kDown = "\x1b[B";
  static constexpr const char* kEsc = "\x1b";

  void press(const std::string& bytes) { keys.insert(keys.end(), bytes.begin(), bytes.end()); }

  void present(const platform::LocalScreen& screen) override {
    shown = screen;
    ++presents;
  }
  void redraw() override { ++redraws; }
  int read_byte(int) override {
    if (keys.empty()) return -1;
    unsigned char c = static_cast<unsigned char>(keys.front());
    keys.pop_front();
    return c;
  }

  std::deque<char> keys;
  platform::LocalScreen shown;
  int presents = 0;
  int redraws = 0;
};

}  // namespace bv::testing
