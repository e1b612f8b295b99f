// A caller's line for tests: records every byte written, replays scripted input and
// lets a test drop the carrier.
#pragma once

#include <deque>
#include <string>

#include "platform/line.h"

namespace bv::testing {

class FakeLine : public platform::CallerLine {
 public:
  void write(std::string_view bytes) override {
    if (open_ && carrier_) sent += bytes;
  }
  int read_byte(int) override {
    if (!carrier_) return kHangup;
    if (input.empty()) return kTimeout;
    unsigned char c = static_cast<unsigned char>(input.front());
    input.pop_front();
    return c;
  }
  bool carrier() override { return carrier_; }
  void set_dtr(bool on) override { dtr_ = on; }
  bool dtr() const override { return dtr_; }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

  void drop_carrier() { carrier_ = false; }
  void feed(const std::string& s) { input.insert(input.end(), s.begin(), s.end()); }
  std::string take() {
    std::string s;
    s.swap(sent);
    return s;
  }

  std::string sent;
  std::deque<char> input;

 private:
  bool carrier_ = true;
  bool dtr_ = false;
  bool open_ = true;
};

}  // namespace bv::testing
