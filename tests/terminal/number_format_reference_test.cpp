// The number text forms against a plain reference formatter that takes the seven digits
// from the C library's "%.6e" and rounds through std::string operations: every float
// class, every kind of mask, byte for byte.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bvsubs/terminal/number_format.h"

#if defined(__SANITIZE_ADDRESS__)
#define BV_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define BV_SLOW_BUILD 1
#endif
#endif

namespace bv::terminal {
namespace {

// ---- The reference formatter ----

struct ReferenceDigits {
  std::string digits;
  int exponent = 0;
};

ReferenceDigits reference_seven_digits(float magnitude) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(magnitude));
  const std::string_view text(buf);
  const std::size_t e = text.find('e');
  ReferenceDigits out;
  out.digits.push_back(text[0]);
  out.digits.append(text.substr(2, e - 2));
  int exponent = 0;
  for (std::size_t i = e + 2; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
  out.exponent = text[e + 1] == '-' ? -exponent : exponent;
  return out;
}

void reference_increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::string reference_scaled_whole(const ReferenceDigits& d, int decimals) {
  const int width = static_cast<int>(d.digits.size());
  const int keep = d.exponent + decimals + 1;
  std::string whole;
  bool round_up = false;
  if (keep >= width) {
    whole = d.digits + std::string(static_cast<std::size_t>(keep - width), '0');
  } else if (keep >= 0) {
    whole = d.digits.substr(0, static_cast<std::size_t>(keep));
    round_up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  }
  if (round_up) reference_increment(whole);
  const std::size_t first = whole.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : whole.substr(first);
}

std::string reference_render_mask(float value, std::string_view mask) {
  const std::size_t point = mask.find('.');
  const bool has_point = point != std::string_view::npos;
  const std::size_t before = has_point ? point : mask.size();
  const int decimals = has_point ? static_cast<int>(mask.size() - point - 1) : 0;

  if (!std::isfinite(value)) return "%" + std::string(mask.size(), '*');

  std::string whole = reference_scaled_whole(reference_seven_digits(std::fabs(value)), decimals);
  const bool negative = value < 0.0f && whole != "0";
  const std::size_t places = static_cast<std::size_t>(decimals);
  if (whole.size() <= places) whole.insert(0, places + 1 - whole.size(), '0');
  const std::string int_part = whole.substr(0, whole.size() - places);
  const std::string tail = has_point ? "." + whole.substr(whole.size() - places) : std::string();
  const std::string sign = negative ? "-" : "";

  const bool zero_optional = has_point && int_part == "0";
  const std::size_t needed = sign.size() + (zero_optional ? 0 : int_part.size());
  if (needed > before) return "%" + sign + int_part + tail;

  std::string head = sign;
  if (!zero_optional || sign.size() + 1 <= before) head += int_part;
  return std::string(before - head.size(), ' ') + head + tail;
}

std::string reference_default_form(float value) {
  if (std::isnan(value)) return " NAN";
  const std::string sign = value < 0.0f ? "-" : " ";
  if (std::isinf(value)) return sign + "INF";
  if (value == 0.0f) return " 0";

  ReferenceDigits d = reference_seven_digits(std::fabs(value));
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  const std::string& digits = d.digits;
  const int e = d.exponent;

  if (e > 6 || e < -6) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    return out + exp_text;
  }
  if (e < 0) return sign + "." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;

  const std::size_t int_len = static_cast<std::size_t>(e) + 1;
  if (digits.size() <= int_len) return sign + digits + std::string(int_len - digits.size(), '0');
  return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// ---- Comparison ----

float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t to_bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

const std::vector<std::string>& masks() {
  static const std::vector<std::string> all = {
      "#",
      "##",
      "###",
      "#.##",
      "##.##",
      "###########.##",
      "##########.##",
      "######",
      ".##",
      "#.",
      "",
      "#########.##",
      "####.###",
      "###############.##############",  // 30 characters, past the string's own buffer
      std::string(60, '#') + "." + std::string(59, '#'),
      "." + std::string(70, '#'),  // decimals reaching below the smallest denormal
  };
  return all;
}

// Compares both forms of value, the mask form through mask; counts disagreements and
// reports the first few.
class Agreement {
 public:
  void check(float value, std::string_view mask) {
    const std::string got = render_mask(value, mask);
    const std::string want = reference_render_mask(value, mask);
    if (got != want) report(value, "\"" + std::string(mask) + "\"", got, want);
  }
  void check_default(float value) {
    const std::string got = default_form(value);
    const std::string want = reference_default_form(value);
    if (got != want) report(value, "the default form", got, want);
  }
  int failures() const { return failures_; }

 private:
  void report(float value, const std::string& form, const std::string& got,
              const std::string& want) {
    if (failures_++ < 10) {
      char bits[16];
      std::snprintf(bits, sizeof bits, "%08" PRIx32, to_bits(value));
      ADD_FAILURE() << "0x" << bits << " (" << value << ") through " << form << ": got \"" << got
                    << "\", reference \"" << want << "\"";
    }
  }
  int failures_ = 0;
};

TEST(NumberFormatReferenceTest, EdgeValuesThroughEveryMask) {
  const float edges[] = {
      0.0f,
      from_bits(0x00000001u),  // smallest denormal
      from_bits(0x00000002u),
      from_bits(0x00012345u),
      from_bits(0x007FFFFFu),  // largest denormal
      FLT_MIN,
      9.9e-39f,
      1.0e-38f,
      1.0e-25f,
      1.0e-12f,
      1.0e-11f,
      1.0e-7f,
      1.0e-6f,
      0.004f,
      0.005f,
      0.05f,
      0.125f,
      0.5f,
      0.95f,
      1.0f,
      2.675f,
      9.995f,
      99.995f,
      999.995f,
      7.0f * 12.5f * 0.03f,
      999999.5f,
      8388607.5f,
      9999999.0f,
      1.0e7f,
      12345665.0f,
      12345675.0f,
      16777215.0f,
      16777216.0f,
      999999936.0f,
      1.0e9f,
      18446744073709551616.0f,  // 2^64
      1.0e20f,
      1.0e30f,
      FLT_MAX,
      std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
  };
  Agreement agreement;
  for (const float edge : edges) {
    // The value, both signs, and the singles either side of it.
    for (const float v : {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, INFINITY)}) {
      for (const float value : {v, -v}) {
        agreement.check_default(value);
        for (const std::string& mask : masks()) agreement.check(value, mask);
      }
    }
  }
  EXPECT_EQ(agreement.failures(), 0);
}

// Fewer values under the sanitizers, where the reference's C library calls are slow.
#ifdef BV_SLOW_BUILD
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

TEST(NumberFormatReferenceTest, RandomBitPatternsOfEveryClass) {
  std::mt19937 gen(20240607u);
  const std::vector<std::string>& all = masks();
  Agreement agreement;
  for (int i = 0; i < 2'000'000 / kScale && agreement.failures() < 10; ++i) {
    std::uint32_t bits = static_cast<std::uint32_t>(gen());
    switch (i % 8) {
      case 0:  // denormals and zeros
        bits &= 0x807FFFFFu;
        break;
      case 1:  // the largest exponents, infinities and NaNs among them
        bits |= 0x7E000000u;
        break;
      case 2:  // few significant bits: whole numbers, halves and other short binary fractions
        bits &= 0xFFFF8000u;
        break;
      default:
        break;
    }
    const float value = from_bits(bits);
    // The default form shows all seven digits and the exponent; one value in four also
    // goes through a mask, picked at random.
    agreement.check_default(value);
    const std::uint32_t pick = static_cast<std::uint32_t>(gen());
    if (pick % 4 == 0) agreement.check(value, all[pick / 4 % all.size()]);
  }
  EXPECT_EQ(agreement.failures(), 0);
}

TEST(NumberFormatReferenceTest, RandomAmounts) {
  // Amounts as the game holds them: cents and mills up to ten million, anything up to a
  // billion, and thousandths of those, either sign.
  std::mt19937 gen(19870419u);
  std::uniform_real_distribution<float> amount(-1.0e9f, 1.0e9f);
  std::uniform_int_distribution<int> cents(-1'000'000'000, 1'000'000'000);
  const std::vector<std::string>& all = masks();
  Agreement agreement;
  for (int i = 0; i < 250'000 / kScale && agreement.failures() < 10; ++i) {
    float value = amount(gen);
    if (i % 2 == 0) value = static_cast<float>(cents(gen)) / (i % 4 == 0 ? 100.0f : 1000.0f);
    if (i % 3 == 0) value = value / 1000.0f;
    agreement.check_default(value);
    agreement.check(value, "###########.##");
    agreement.check(value, all[static_cast<std::uint32_t>(gen()) % all.size()]);
  }
  EXPECT_EQ(agreement.failures(), 0);
}

// A dense sweep of the ranking's masks: every 4093rd single below a billion, of either
// sign, each exponent's significands at about two thousand places; the mask read once
// (MaskShape) and the text put behind a line's earlier bytes, as the printer builds a
// line.
TEST(NumberFormatReferenceTest, DenseSweepThroughTheRankingsMasks) {
  static constexpr MaskShape kMasks[] = {MaskShape("###"), MaskShape("###########.##"),
                                         MaskShape("##########.##")};
  const std::uint32_t top = to_bits(1.0e9f);
  Agreement agreement;
  std::string line;
  for (std::uint32_t bits = 0; bits < top && agreement.failures() < 10; bits += 4093 * kScale)
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = from_bits(bits | sign);
      for (const MaskShape& mask : kMasks) {
        agreement.check(value, mask.text);
        line.assign("x ");
        append_mask(line, value, mask);
        if (line != "x " + render_mask(value, mask.text))
          ADD_FAILURE() << "behind a line: \"" << line << "\" for " << value;
      }
    }
  EXPECT_EQ(agreement.failures(), 0);
}

}  // namespace
}  // namespace bv::terminal
