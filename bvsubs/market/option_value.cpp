#include "bvsubs/market/option_value.h"

#include <cmath>

namespace bv::market {

float OptionValue::floored(float value) const {
  if (value < 0.125f) return std::floor(s_.DAYS_LEFT / 30.0f) * 0.125f + 0.125f;
  return value;
}

void OptionValue::CALP() {
  const float s = s_.SHARE_PRICE, k = s_.STRIKE_PRICE, t = s_.DAYS_LEFT, p = s_.OPTION_BIAS;
  if (s > k) {
    s_.OPTION_PRICE = (std::floor(s * t * 0.25f / 30.0f) + p) * 0.125f + s - k;
  } else {
    s_.OPTION_PRICE = floored(std::floor((s * 0.25f - k + s + p) * t / 30.0f) * 0.125f);
  }
}

void OptionValue::PUTP() {
  const float s = s_.SHARE_PRICE, k = s_.STRIKE_PRICE, t = s_.DAYS_LEFT, p = s_.OPTION_BIAS;
  if (s < k) {
    s_.OPTION_PRICE = (std::floor(k * t * 0.25f / 30.0f) - p) * 0.125f + k - s;
  } else {
    s_.OPTION_PRICE = floored(std::floor((k * 0.25f - p - s + k) * t / 30.0f) * 0.125f);
  }
}

}  // namespace bv::market
