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
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv::data {

class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void mbf_encode(float value, std::uint8_t out[4]);
float mbf_decode(const std::uint8_t in[4]);

void int16_encode(float value, std::uint8_t out[2]);
float int16_decode(const std::uint8_t in[2]);

// Left-aligned, padded with spaces, cut to width.
std::string text_pad(std::string_view value, std::size_t width);

}  // namespace bv::data
