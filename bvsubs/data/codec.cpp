#include "bvsubs/data/codec.h"

#include <cmath>
#include <cstring>

namespace bv::data {

// Every value, the common ones included, as the inline mbf_encode encodes them.
void detail::mbf_encode_rare(float value, std::uint8_t out[4]) {
  if (!std::isfinite(value)) throw FieldError("a non-finite value cannot be stored");
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  std::uint32_t sign = bits >> 31;
  std::uint32_t exp = (bits >> 23) & 0xFF;
  std::uint32_t frac = bits & 0x7FFFFF;
  std::uint32_t mexp = exp + 2;
  if (exp == 0) {
    // Zero or an IEEE denormal, frac x 2^-149. MBF still holds the denormals of
    // 2^-128 and more (exponents 1 and 2) exactly: normalise them. Anything smaller
    // lies below MBF's smallest magnitude and stores as 0.
    if (frac < (1u << 21)) {
      std::memset(out, 0, 4);
      return;
    }
    int top = frac >= (1u << 22) ? 22 : 21;  // highest set bit of frac
    mexp = static_cast<std::uint32_t>(top - 20);
    frac = (frac << (23 - top)) & 0x7FFFFF;
  }
  if (mexp > 255)
    throw FieldError("the value " + std::to_string(value) +
                     " is too large to be stored (2^127 or more)");
  out[0] = static_cast<std::uint8_t>(frac & 0xFF);
  out[1] = static_cast<std::uint8_t>((frac >> 8) & 0xFF);
  out[2] = static_cast<std::uint8_t>(((frac >> 16) & 0x7F) | (sign << 7));
  out[3] = static_cast<std::uint8_t>(mexp);
}

float mbf_decode(const std::uint8_t in[4]) {
  std::uint32_t mexp = in[3];
  if (mexp == 0) return 0.0f;
  std::uint32_t sign = in[2] >> 7;
  std::uint32_t frac = (static_cast<std::uint32_t>(in[2] & 0x7F) << 16) |
                       (static_cast<std::uint32_t>(in[1]) << 8) | in[0];
  if (mexp <= 2) {
    // 2^-128 and 2^-127 magnitudes lie below IEEE's normal range: a denormal.
    float m = 1.0f + static_cast<float>(frac) / 8388608.0f;
    float v = std::ldexp(m, static_cast<int>(mexp) - 129);
    return sign ? -v : v;
  }
  std::uint32_t bits = (sign << 31) | ((mexp - 2) << 23) | frac;
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

void int16_encode(float value, std::uint8_t out[2]) {
  if (!std::isfinite(value))
    throw FieldError("a non-finite value cannot be stored as a whole number");
  float r = std::nearbyint(value);
  if (r < -32768.0f || r > 32767.0f)
    throw FieldError("the value " + std::to_string(value) +
                     " does not fit a 2-byte whole number (-32768 to 32767)");
  auto v = static_cast<std::int16_t>(r);
  auto u = static_cast<std::uint16_t>(v);
  out[0] = static_cast<std::uint8_t>(u & 0xFF);
  out[1] = static_cast<std::uint8_t>(u >> 8);
}

float int16_decode(const std::uint8_t in[2]) {
  auto u = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
  return static_cast<float>(static_cast<std::int16_t>(u));
}

std::string text_pad(std::string_view value, std::size_t width) {
  std::string s(value.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace bv::data
