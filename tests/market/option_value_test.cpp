#include "bvsubs/market/option_value.h"

#include <gtest/gtest.h>

namespace bv::market {
namespace {

struct OptionCase {
  float s, k, t, p;
  float call, put;
};

constexpr OptionCase kCases[] = {
    {40, 30, 60, 0, 12.5f, 0.375f},       // put -0.625 raised to the floor: 3 eighths
    {50, 50, 30, 2, 1.75f, 1.25f},        // at the money both are out of the money
    {45, 50, 45, 0, 1.125f, 7.25f},       // call floor(9.375) = 9 eighths
    {20, 40, 75, 0, 0.375f, 23.125f},     // call below the floor, 2 whole months
    {35, 30, 0, 0, 5, 0.125f},            // expiry day
    {60, 50, 100, -3, 15.875f, 2.25f},    // negative bias lowers calls, raises puts
    {45.375f, 40, 20, 1, 6.375f, 0.25f},  // fractional price carries into the value
    {40, 30, 60, -200, -12.5f, 49.375f},  // in the money there is no floor
    {30, 40, 60, 200, 49.375f, -12.5f},
    {30, 40, -50, 0, 0.5f, 7.875f},  // put: floor(-16.67) is -17, not -16
    {50, 50, -5, 0, 0, 0},           // after expiry: floor(-5 / 30) = -1 eighth + 1
};

TEST(OptionValue, TableOfCallsAndPuts) {
  for (const OptionCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "S " << c.s << " K " << c.k << " T " << c.t << " P " << c.p);
    State st;
    st.SHARE_PRICE = c.s;
    st.STRIKE_PRICE = c.k;
    st.DAYS_LEFT = c.t;
    st.OPTION_BIAS = c.p;
    OptionValue v(st);
    v.CALP();
    EXPECT_EQ(st.OPTION_PRICE, c.call);
    v.PUTP();
    EXPECT_EQ(st.OPTION_PRICE, c.put);
    EXPECT_EQ(st.SHARE_PRICE, c.s);
    EXPECT_EQ(st.STRIKE_PRICE, c.k);
    EXPECT_EQ(st.DAYS_LEFT, c.t);
    EXPECT_EQ(st.OPTION_BIAS, c.p);
  }
}

}  // namespace
}  // namespace bv::market
