/*
 * Checks that XRND turns a fraction r from the random source into a whole number from 1 to
 * RND_LIMIT, left in RND_VALUE. Scripted sources pin the scaling, the reseeding from the clock and
 * the top edge, where r is just below 1. A last test runs the platform's real generator and checks
 * range and spread.
 */
#include "bvsubs/market/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"

namespace bv::market {
namespace {

constexpr float kJustBelowOne = 0.99999994f;  // 1 - 2^-24, the largest float below 1

TEST(RandomDraw, ScaledValueOfTheScriptedDraw) {
  struct Case {
    float limit, r, value;
  };
  // The value is the whole part of limit x r, plus 1. For limit 12, 0.0833 scales to 0.9996 and
  // gives 1, while 0.0834 scales to 1.0008 and gives 2. A product of exactly 1, as in 8 x 0.125,
  // already belongs to 2.
  const Case cases[] = {
      {1, 0.0f, 1},     {1, 0.5f, 1},     {1, kJustBelowOne, 1}, {12, 0.0f, 1},  {12, 0.5f, 7},
      {12, 0.0833f, 1}, {12, 0.0834f, 2}, {14, 0.99f, 14},       {8, 0.125f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.r));
    State s;
    testing::FakeClock clock;
    testing::FakeRandom source{c.r};
    Random random(s, clock, source);
    s.RND_LIMIT = c.limit;
    random.XRND();
    EXPECT_EQ(s.RND_VALUE, c.value);
    EXPECT_EQ(s.RND_LIMIT, c.limit);
  }
}

// Quarter and half seconds are exact in a float of this size, so the seeds can be compared for
// equality.
TEST(RandomDraw, ReseedsFromTheClockAtEveryDraw) {
  State s;
  testing::FakeClock clock(3, 4, 1989, 45296.25);  // 12:34:56.25
  testing::FakeRandom source{0.1f, 0.2f};
  Random random(s, clock, source);
  s.RND_LIMIT = 8;
  random.XRND();
  clock.advance(0.5);
  random.XRND();
  EXPECT_EQ(source.seeds, (std::vector<float>{45296.25f, 45296.75f}));
  EXPECT_EQ(source.draws, 2);
}

float draw_just_below_one(float limit) {
  State s;
  testing::FakeClock clock;
  testing::FakeRandom source{kJustBelowOne};
  Random random(s, clock, source);
  s.RND_LIMIT = limit;
  random.XRND();
  return s.RND_VALUE;
}

TEST(RandomDraw, RJustBelowOneNeverExceedsTheLimit) {
  for (float limit = 1; limit <= 5000; limit = limit + 1)
    ASSERT_EQ(draw_just_below_one(limit), limit) << "limit " << limit;

  // Rounding upwards, r x 3 and r x 12 come out as 3 and 12 themselves: the draw
  // must still give the top value, not 4 or 13.
  const int mode = std::fegetround();
  // The rounding mode outlives this test, so the old one is put back before any check can run
  // under it.
  std::fesetround(FE_UPWARD);
  const float three = draw_just_below_one(3), twelve = draw_just_below_one(12);
  std::fesetround(mode);
  EXPECT_EQ(three, 3.0f);
  EXPECT_EQ(twelve, 12.0f);
}

TEST(RandomDraw, RealGeneratorStaysWithinTheLimitAndSpreadsEvenly) {
  State s;
  testing::FakeClock clock(1, 1, 1989, 8 * 3600.0);
  auto source = platform::make_random_source();
  Random random(s, clock, *source);

  s.RND_LIMIT = 1;
  for (int i = 0; i < 200; ++i) {
    random.XRND();
    // The seed comes from the clock, so time must move between draws. A hundredth of a second is
    // still a distinct float at this hour.
    clock.advance(0.01);
    ASSERT_EQ(s.RND_VALUE, 1.0f);
  }

  // Thirteen slots let a value of 1 to 12 serve as its own index; slot 0 stays empty.
  std::array<int, 13> seen{};
  const int draws = 12000;
  for (int i = 0; i < draws; ++i) {
    s.RND_LIMIT = 12;
    random.XRND();
    clock.advance(0.01);
    ASSERT_EQ(s.RND_LIMIT, 12.0f);
    ASSERT_GE(s.RND_VALUE, 1.0f);
    ASSERT_LE(s.RND_VALUE, 12.0f);
    // The range and whole-number checks stop the test before a bad value can become an index.
    ASSERT_EQ(s.RND_VALUE, std::floor(s.RND_VALUE));
    ++seen[static_cast<int>(s.RND_VALUE)];
  }
  for (int v = 1; v <= 12; ++v) {
    EXPECT_GT(seen[v], 800) << v;  // about 1000 each
    EXPECT_LT(seen[v], 1200) << v;
  }
}

}  // namespace
}  // namespace bv::market
