// Option valuation: CALP and PUTP set OPTION_PRICE to the market's price of one
// call or put from SHARE_PRICE (S), STRIKE_PRICE (K), DAYS_LEFT (T, from ODAY) and
// OPTION_BIAS (P, whole eighths that raise calls and lower puts).
//
// Promises: values are whole eighths of a dollar, plus the exercise value in the
// money; every formula is evaluated in single precision, step by step in the order
// written, with floor towards minus infinity. Out of the money (S = K included) a
// value below one eighth becomes one eighth plus one eighth per whole 30 days left;
// in the money there is no such floor. Only OPTION_PRICE is written.
#pragma once

#include "bvsubs/state.h"

namespace bv::market {

class OptionValue {
 public:
  explicit OptionValue(State& state) : s_(state) {}

  void CALP();
  void PUTP();

 private:
  // The floor of an out-of-the-money value: below one eighth it becomes
  // floor(T / 30) eighths plus one.
  float floored(float value) const;
  State& s_;
};

}  // namespace bv::market
