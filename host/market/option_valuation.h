// The valuation of one option series through the library: the shared fields CALP and
// PUTP read (share price, strike, bias, expiry month), the days left to the expiry
// (ODAY), then CALP or PUTP. The shared fields are left as that lone call leaves them.
#pragma once

#include "bvsubs/library.h"

namespace bv::host {

struct SeriesTerms {
  float share_price = 0;
  float strike = 0;
  float bias = 0;
  float month = 0;
  bool call = true;
};

// OPTION_PRICE of the series. days_left() stands for ODAY: a valuation of a whole file
// of positions passes one that works each month out once.
template <typename DaysLeft>
float value_series(Library& lib, const SeriesTerms& t, DaysLeft&& days_left) {
  State& s = lib.state();
  s.SHARE_PRICE = t.share_price;
  s.STRIKE_PRICE = t.strike;
  s.OPTION_BIAS = t.bias;
  s.EXPIRY_MONTH = t.month;
  days_left();
  if (t.call)
    lib.CALP();
  else
    lib.PUTP();
  return s.OPTION_PRICE;
}

inline float value_series(Library& lib, const SeriesTerms& t) {
  return value_series(lib, t, [&lib] { lib.ODAY(); });
}

}  // namespace bv::host
