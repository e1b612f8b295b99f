#include "bvsubs/market/random.h"

#include <cmath>

namespace bv::market {

void Random::XRND() {
  source_.seed(static_cast<float>(clock_.seconds()));
  float r = source_.next();
  float whole = std::floor(r * s_.RND_LIMIT);
  // r < 1, so the exact product lies below N; should the single-precision product
  // round up to N itself (a rounding mode other than to-nearest, or a bound beyond
  // 2^24) the draw would give N + 1. Such an r belongs to the top value.
  if (s_.RND_LIMIT > 0.0f && whole >= s_.RND_LIMIT) whole = s_.RND_LIMIT - 1.0f;
  s_.RND_VALUE = whole + 1.0f;
}

}  // namespace bv::market
