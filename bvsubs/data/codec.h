// The three encodings of record fields: 4-byte Microsoft Binary Format singles,
// 2-byte little-endian signed integers and space-padded fixed-width text.
//
// Promises: a value a field cannot hold is a FieldError raised before any byte is
// produced, never a wrapped or garbage encoding. MBF has no infinity, no NaN and no
// denormals: magnitudes of 2^127 and more (and non-finite values) are errors, values
// below 2^-128 store as 0. Integers are rounded to the nearest whole number (halves
// to even, as the 2-byte store of the original runtime did) and must lie in
// -32768..32767.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv::data {

class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
// mbf_encode for the values the inline path leaves: zeros and IEEE denormals, the
// magnitudes of 2^127 and more (too large) and the non-finite values.
void mbf_encode_rare(float value, std::uint8_t out[4]);
}  // namespace detail

// IEEE single: sign 31, exponent 30..23 (bias 127), fraction 22..0.
// MBF single:  byte 3 exponent (bias 129, 0 = zero), byte 2 bit 7 sign,
//              fraction in byte 2 bits 6..0, byte 1, byte 0.
// For a normal IEEE value the MBF exponent is the IEEE exponent + 2.
inline void mbf_encode(float value, std::uint8_t out[4]) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t exp = (bits >> 23) & 0xFF;
  if (exp == 0 || exp >= 254) {
    detail::mbf_encode_rare(value, out);
    return;
  }
  out[0] = static_cast<std::uint8_t>(bits & 0xFF);
  out[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
  out[2] = static_cast<std::uint8_t>(((bits >> 16) & 0x7F) | ((bits >> 31) << 7));
  out[3] = static_cast<std::uint8_t>(exp + 2);
}
float mbf_decode(const std::uint8_t in[4]);

void int16_encode(float value, std::uint8_t out[2]);
float int16_decode(const std::uint8_t in[2]);

// Left-aligned, padded with spaces, cut to width.
std::string text_pad(std::string_view value, std::size_t width);

}  // namespace bv::data
