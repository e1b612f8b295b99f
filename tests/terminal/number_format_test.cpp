#include "bvsubs/terminal/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace bv::terminal {
namespace {

struct MaskCase {
  float value;
  const char* mask;
  const char* printed;
};

TEST(NumberFormatTest, RendersThroughMask) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const MaskCase cases[] = {
      // Basic layout: right-aligned, full decimals, sign in front of the first digit.
      {5.0f, "###.##", "  5.00"},
      {123.456f, "###.##", "123.46"},
      {-5.0f, "###.##", " -5.00"},
      {0.5f, "###.##", "  0.50"},
      {12.6f, "#####", "   13"},
      {3.375f, "###.###", "  3.375"},
      {-32768.0f, "######", "-32768"},
      {32768.0f, "######", " 32768"},
      {1234.56f, "########.##", "    1234.56"},
      {12345678.9f, "########.##", "12345680.00"},  // seven significant digits
      // Overflow: the whole rounded value behind a percent sign.
      {1234.5f, "###.##", "%1234.50"},
      {9.996f, "#.##", "%10.00"},
      {-32768.0f, "#####", "%-32768"},
      {999.5f, "###", "%1000"},
      {999.4f, "###", "999"},
      {99.995f, "##.##", "%100.00"},
      {3.0e9f, "########.##", "%3000000000.00"},
      // Amounts whose mask XFMT picks, printed through it.
      {0.0f, "#.##", "0.00"},
      {1.0f, "#.##", "1.00"},
      {10.0f, "##.##", "10.00"},
      {999.99f, "###.##", "999.99"},
      {0.999f, "#.##", "1.00"},
      {9.999f, "#.##", "%10.00"},
      {-0.5f, "#.##", "-.50"},
      {-5.0f, "##.##", "-5.00"},
      {-50.0f, "###.##", "-50.00"},
      {-9.999f, "##.##", "%-10.00"},
      // Integer part 0: the 0 only where a position is free for it.
      {-0.5f, "##.##", "-0.50"},
      {-0.5f, "###.##", " -0.50"},
      {0.5f, ".##", ".50"},
      {-0.5f, ".##", "%-0.50"},
      {0.4f, "###", "  0"},
      // Rounding on the seven-digit decimal form, halves away from zero.
      {7.0f * 12.5f * 0.03f, "#.##", "2.63"},  // exactly 2.625 in binary
      {0.125f, "#.##", "0.13"},
      {2.675f, "#.##", "2.68"},  // binary value lies just below 2.675
      {0.005f, "#.##", "0.01"},  // binary value lies just below 0.005
      {999.995f, "###.##", "%1000.00"},
      {-0.5f, "#####", "   -1"},
      {-2.675f, "###.##", " -2.68"},
      // Negative values that round to zero lose their sign.
      {-0.004f, "#.##", "0.00"},
      {-0.004f, "###.##", "  0.00"},
      {-0.0f, "#.##", "0.00"},
      {-0.4f, "#####", "    0"},
      {1.0e-10f, "#.##", "0.00"},
      // An exact half in the seven-digit form goes to the even digit there first.
      {12345665.0f, "###########.##", "   12345660.00"},
      {12345675.0f, "########", "12345680"},
      // Long masks and long numbers: every digit is written.
      {-2.675f, "####################.############", "                  -2.675000000000"},
      {-1.4e-45f, ".##################################################",
       "%-0.00000000000000000000000000000000000000000000140130"},
      {3.0e38f, "#.###", "%300000000000000000000000000000000000000.000"},
      // Whole numbers of up to 19 digits are written in one piece, longer ones digit by
      // digit; masks with a point and no decimals, or nothing at all.
      {1.0e17f, "#", "%100000000000000000"},
      {-1.0e17f, "###.#", "%-100000000000000000.0"},
      {1.0e18f, "#", "%1000000000000000000"},
      {9999999.0f, "#######", "9999999"},
      {5.0f, "#.", "5."},
      {0.5f, "#.", "1."},
      {-5.0f, "#.", "%-5."},
      {0.4f, ".", "."},
      {0.0f, "", "%0"},
      // Values that are not finite.
      {nan, "###.##", "%******"},
      {inf, "#.##", "%****"},
      {-inf, "#####", "%*****"},
  };
  std::string line = "x";  // append_mask puts the same text behind what is there
  for (const MaskCase& c : cases) {
    EXPECT_EQ(render_mask(c.value, c.mask), c.printed) << c.value << " through " << c.mask;
    line.resize(1);
    append_mask(line, c.value, c.mask);
    EXPECT_EQ(line, std::string("x") + c.printed) << c.value << " through " << c.mask;
  }
}

TEST(NumberFormatTest, AMaskReadOnceRendersAsItsText) {
  static constexpr MaskShape kWorth("###########.##"), kPlace("###"), kBare(".");
  static_assert(kWorth.before == 11 && kWorth.places == 2 && kPlace.places == 0);
  const struct {
    float value;
    const MaskShape& mask;
  } cases[] = {{-1234.565f, kWorth}, {0.004f, kWorth}, {1.0e12f, kWorth}, {-0.5f, kPlace},
               {999.5f, kPlace},     {0.4f, kBare},    {-0.0f, kPlace}};
  for (const auto& c : cases) {
    std::string line = "x";
    append_mask(line, c.value, c.mask);
    EXPECT_EQ(line, "x" + render_mask(c.value, c.mask.text))
        << c.value << " through " << c.mask.text;
  }
}

TEST(NumberFormatTest, DefaultForm) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {100.0f, " 100"},
      {12.5f, " 12.5"},
      {-3.0f, "-3"},
      {0.25f, " .25"},
      {-0.25f, "-.25"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.1f, " .1"},
      {0.03f, " .03"},
      {1234.56f, " 1234.56"},
      {7.0f * 12.5f * 0.03f, " 2.625"},
      {0.1234567f, " .1234567"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {1.0e-6f, " .000001"},
      {1.2e-6f, " .0000012"},
      {1.0e7f, " 1E+07"},
      {123456789.0f, " 1.234568E+08"},
      {-1.5e-8f, "-1.5E-08"},
      {1.0e-7f, " 1E-07"},
      // Exact halves at the seventh digit go to the even digit.
      {12345665.0f, " 1.234566E+07"},
      {12345675.0f, " 1.234568E+07"},
      {8388607.5f, " 8388608"},
      // Eight digits and the ends of the range.
      {16777215.0f, " 1.677722E+07"},
      {1.4e-45f, " 1.401298E-45"},  // the smallest denormal
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::infinity(), " INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
      {std::numeric_limits<float>::quiet_NaN(), " NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_form(c.value), c.text) << c.value;
}

TEST(NumberFormatTest, TightestMask) {
  const struct {
    float value;
    const char* mask;
  } cases[] = {
      {0.0f, "#.##"},
      {1.0f, "#.##"},
      {9.99f, "#.##"},
      {0.999f, "#.##"},
      {9.999f, "#.##"},
      {10.0f, "##.##"},
      {999.99f, "###.##"},
      {1000.0f, "####.##"},
      {99999.0f, "#####.##"},
      {100000.0f, "######.##"},
      {1.0e6f, "#######.##"},
      {1.0e7f, "########.##"},
      {1.0e8f, "#########.##"},
      {999999936.0f, "#########.##"},  // the largest single below 1e9
      {1.0e9f, ""},
      {2.5e9f, ""},
      // Negative amounts are sized ten times larger, leaving room for the sign.
      {-0.5f, "#.##"},
      {-0.99f, "#.##"},
      {-1.0f, "##.##"},
      {-5.0f, "##.##"},
      {-9.999f, "##.##"},
      {-10.0f, "###.##"},
      {-50.0f, "###.##"},
      {-1.0e8f, ""},
      {std::numeric_limits<float>::quiet_NaN(), ""},
      {std::numeric_limits<float>::infinity(), ""},
      {-std::numeric_limits<float>::infinity(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tightest_mask(c.value), c.mask) << c.value;
}

}  // namespace
}  // namespace bv::terminal
