// A random source for tests: next() hands out the values the test scripted, in
// order, and every seed it is given is recorded.
#pragma once

#include <deque>
#include <initializer_list>
#include <vector>

#include "platform/random.h"

namespace bv::testing {

class FakeRandom : public platform::RandomSource {
 public:
  FakeRandom() = default;
  FakeRandom(std::initializer_list<float> values) : values_(values) {}

  // Queues r for a later next().
  void push(float r) { values_.push_back(r); }

  void seed(float s) override { seeds.push_back(s); }
  // The next scripted value; once the script is used up, the last value again
  // (0 when nothing was ever scripted).
  float next() override {
    if (!values_.empty()) {
      last_ = values_.front();
      values_.pop_front();
    }
    ++draws;
    return last_;
  }

  std::vector<float> seeds;
  int draws = 0;

 private:
  std::deque<float> values_;
  float last_ = 0.0f;
};

}  // namespace bv::testing
