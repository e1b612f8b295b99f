// The library's single source of chance: XRND draws a whole number from 1 to the
// bound RND_LIMIT the caller set, each equally likely.
//
// Promises: the generator is reseeded from the clock's seconds since midnight (with
// their fraction, as a float) at every draw; RND_VALUE is floor(r x RND_LIMIT) + 1 in
// single precision and, for a positive bound, never exceeds RND_LIMIT, even should
// the product of an r just below 1 round up to the bound. RND_LIMIT is left unchanged.
// Nothing is printed and no file is touched.
#pragma once

#include "bvsubs/state.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace bv::market {

class Random {
 public:
  Random(State& state, platform::Clock& clock, platform::RandomSource& source)
      : s_(state), clock_(clock), source_(source) {}

  void XRND();

 private:
  State& s_;
  platform::Clock& clock_;
  platform::RandomSource& source_;
};

}  // namespace bv::market
