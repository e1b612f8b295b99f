#include "bvsubs/data/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace bv::data {
namespace {

using Four = std::array<std::uint8_t, 4>;
using Two = std::array<std::uint8_t, 2>;

Four mbf(float v) {
  Four out{0xEE, 0xEE, 0xEE, 0xEE};
  mbf_encode(v, out.data());
  return out;
}
float from_mbf(Four in) {
  return mbf_decode(in.data());
}

Two int16(float v) {
  Two out{0xEE, 0xEE};
  int16_encode(v, out.data());
  return out;
}

struct MbfCase {
  float value;
  Four bytes;
};

// Bytes 0..3 as stored in a record.
constexpr MbfCase kMbf[] = {
    {1.0f, {0x00, 0x00, 0x00, 0x81}},
    {5.0f, {0x00, 0x00, 0x20, 0x83}},
    {100.0f, {0x00, 0x00, 0x48, 0x87}},
    {-1.0f, {0x00, 0x00, 0x80, 0x81}},
    {-100.0f, {0x00, 0x00, 0xC8, 0x87}},
    {0.5f, {0x00, 0x00, 0x00, 0x80}},
    {0.375f, {0x00, 0x00, 0x40, 0x7F}},
    {-0.125f, {0x00, 0x00, 0x80, 0x7E}},
    {-2.5f, {0x00, 0x00, 0xA0, 0x82}},
    {0.1f, {0xCD, 0xCC, 0x4C, 0x7D}},
    {10000.0f, {0x00, 0x40, 0x1C, 0x8E}},
    {123456.789f, {0x65, 0x20, 0x71, 0x91}},
    {-98765.4321f, {0xB7, 0xE6, 0xC0, 0x91}},
    {1e30f, {0xCA, 0xF2, 0x49, 0xE4}},
    {-1e-30f, {0x60, 0x42, 0xA2, 0x1D}},
    {0.0f, {0x00, 0x00, 0x00, 0x00}},
    // The largest magnitude MBF holds, just below 2^127.
    {std::nextafter(0x1p127f, 0.0f), {0xFF, 0xFF, 0x7F, 0xFF}},
    // The smallest normal IEEE single, and the IEEE denormals MBF still holds.
    {0x1p-126f, {0x00, 0x00, 0x00, 0x03}},
    {0x1p-128f, {0x00, 0x00, 0x00, 0x01}},
    {-0x1.8p-128f, {0x00, 0x00, 0xC0, 0x01}},
    {0x1.000004p-127f, {0x02, 0x00, 0x00, 0x02}},
};

TEST(MbfCodec, EncodesAndDecodesKnownBytes) {
  for (const MbfCase& c : kMbf) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(mbf(c.value), c.bytes);
    EXPECT_EQ(from_mbf(c.bytes), c.value);
  }
}

TEST(MbfCodec, RoundTripsEveryNormalSingleBitForBit) {
  // A walk over the whole normal range, both signs, in strides that touch every
  // exponent and a spread of fractions.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7F000000u; bits += 0x00012345u) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      float v = std::bit_cast<float>(bits | sign);
      Four b = mbf(v);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(from_mbf(b)), bits | sign) << v;
    }
  }
}

TEST(MbfCodec, ExponentZeroReadsAsZeroWhateverTheOtherBytesHold) {
  EXPECT_EQ(from_mbf({0xFF, 0xFF, 0xFF, 0x00}), 0.0f);
  EXPECT_EQ(from_mbf({0x12, 0x34, 0x80, 0x00}), 0.0f);
}

TEST(MbfCodec, ValuesBelowTheSmallestMagnitudeStoreAsZero) {
  for (float tiny : {0x1p-129f, -std::nextafter(0x1p-128f, 0.0f),
                     std::numeric_limits<float>::denorm_min(), -0.0f}) {
    SCOPED_TRACE(tiny);
    EXPECT_EQ(mbf(tiny), (Four{0, 0, 0, 0}));
  }
}

TEST(MbfCodec, ValuesMbfCannotHoldAreErrorsAndWriteNothing) {
  for (float bad : {0x1p127f, -0x1p127f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    Four out{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_THROW(mbf_encode(bad, out.data()), FieldError);
    EXPECT_EQ(out, (Four{0xEE, 0xEE, 0xEE, 0xEE}));
  }
}

TEST(Int16Codec, RoundsToNearestAndStoresLittleEndian) {
  struct Case {
    float value;
    Two bytes;
  };
  const Case cases[] = {
      {0.0f, {0x00, 0x00}},
      {1.0f, {0x01, 0x00}},
      {300.0f, {0x2C, 0x01}},
      {-1.0f, {0xFF, 0xFF}},
      {-100.0f, {0x9C, 0xFF}},
      {2.4f, {0x02, 0x00}},
      {2.6f, {0x03, 0x00}},
      {-2.6f, {0xFD, 0xFF}},
      {32767.0f, {0xFF, 0x7F}},
      {32767.4f, {0xFF, 0x7F}},
      {-32768.0f, {0x00, 0x80}},
      {-32768.4f, {0x00, 0x80}},
      // Halves go to the even neighbour.
      {0.5f, {0x00, 0x00}},
      {1.5f, {0x02, 0x00}},
      {2.5f, {0x02, 0x00}},
      {-2.5f, {0xFE, 0xFF}},
      {-32768.5f, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(int16(c.value), c.bytes);
  }
  Two minus_one{0xFF, 0xFF}, lowest{0x00, 0x80}, highest{0xFF, 0x7F};
  EXPECT_EQ(int16_decode(minus_one.data()), -1.0f);
  EXPECT_EQ(int16_decode(lowest.data()), -32768.0f);
  EXPECT_EQ(int16_decode(highest.data()), 32767.0f);
}

TEST(Int16Codec, OutOfRangeIsAnErrorNeverAWrap) {
  for (float bad :
       {32768.0f, 32767.5f, -32769.0f, 40000.0f, -1e9f, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    Two out{0xEE, 0xEE};
    EXPECT_THROW(int16_encode(bad, out.data()), FieldError);
    EXPECT_EQ(out, (Two{0xEE, 0xEE}));
  }
}

TEST(TextCodec, PadsWithSpacesAndCutsToWidth) {
  EXPECT_EQ(text_pad("AB", 5), "AB   ");
  EXPECT_EQ(text_pad("ABCDEFG", 5), "ABCDE");
  EXPECT_EQ(text_pad("", 3), "   ");
  EXPECT_EQ(text_pad("ABC", 3), "ABC");
}

}  // namespace
}  // namespace bv::data
