// Number text forms: masks, the default form and XFMT's choice of mask.
//
// Every rounding works on the decimal digits of the single, never on its binary value:
// the single is first written to seven significant digits, correctly rounded from its
// exact value (an exact half goes to the even digit: 12345675 reads 1.234568E+07,
// 12345665 reads 1.234566E+07), and the rounding to a mask's decimals is then done on
// that digit string, halves away from zero. So the single nearest 2.675, which lies just
// below it in binary, prints as 2.68 through "#.##", as its seven-digit form 2.675000
// reads, and 0.125 prints as 0.13.
#include "bvsubs/terminal/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace bv::terminal {
namespace {

// A magnitude as seven significant digits d0.d1...d6 times ten to exponent.
struct SevenDigits {
  char digits[7] = {'0', '0', '0', '0', '0', '0', '0'};
  int exponent = 0;
};

// The seven-digit form as std::to_chars writes it: scientific with six decimals,
// "d.dddddde+XX", the seven digits and then the exponent.
SevenDigits seven_digits_written(float magnitude) {
  char text[32];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 6);
  SevenDigits out;
  out.digits[0] = text[0];
  std::copy_n(text + 2, 6, out.digits + 1);
  const char* exponent = text + 9;  // past "e"
  if (*exponent == '+') ++exponent;
  std::from_chars(exponent, written.ptr, out.exponent);
  return out;
}

// The seven-digit decimal form of a finite magnitude (zero gives 0000000, exponent 0).
//
// From 1E-06 to below 1E+07, where nearly every amount of the game lies, the digits
// are worked out in a double: they are the magnitude times 10^k rounded to a whole
// number, for the k (0 to 12) that leaves seven digits before the point. A single is
// m * 2^q with m below 2^24, and 10^k is exact in a double with an odd part 5^k below
// 2^28, so the product's odd part stays below 2^53 and the product is exact;
// std::nearbyint then rounds the exact value as std::to_chars would (an exact half to
// the even digit). The reason is the figure a session shows: std::to_chars with a
// precision costs about 570 instructions a number, a fifth of all the door's work in
// the benchmark's scripted session (83,000 numbers, most of them the rankings'); this
// costs a fraction of that. Other magnitudes go to std::to_chars.
SevenDigits seven_digits(float magnitude) {
  constexpr double kPowersOfTen[13] = {1E0, 1E1, 1E2, 1E3,  1E4,  1E5, 1E6,
                                       1E7, 1E8, 1E9, 1E10, 1E11, 1E12};
  if (magnitude == 0.0f || magnitude >= 1.0E+07f) return seven_digits_written(magnitude);
  for (int k = 0; k <= 12; ++k) {
    const double scaled = static_cast<double>(magnitude) * kPowersOfTen[k];
    if (scaled < 1.0E+06) continue;
    // The first k that reaches seven digits leaves fewer than eight: the one before it
    // (a tenth of this) had fewer than seven.
    auto whole = static_cast<long>(std::nearbyint(scaled));
    int exponent = 6 - k;
    if (whole == 10'000'000) {  // rounded up into the next decade
      whole = 1'000'000;
      ++exponent;
    }
    SevenDigits out;
    std::to_chars(out.digits, out.digits + sizeof out.digits, whole);
    out.exponent = exponent;
    return out;
  }
  return seven_digits_written(magnitude);
}

// The magnitude times ten to decimals, rounded to a whole number with halves away from
// zero: its decimal digits without leading zeros ("0" for zero).
std::string scaled_whole(const SevenDigits& d, std::size_t decimals) {
  const std::string_view digits(d.digits, sizeof d.digits);
  // Digits whose place is worth at least one unit of the last decimal are kept, and the
  // first one dropped decides the rounding.
  const long keep = static_cast<long>(decimals) + d.exponent + 1;
  std::string whole;
  if (keep >= static_cast<long>(digits.size())) {
    whole.assign(digits);
    whole.append(static_cast<std::size_t>(keep) - digits.size(), '0');
  } else if (keep >= 0) {
    const auto kept = static_cast<std::size_t>(keep);
    whole.assign(digits.substr(0, kept));
    if (digits[kept] >= '5') {
      std::size_t i = whole.size();
      while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
      if (i == 0)
        whole.insert(whole.begin(), '1');
      else
        ++whole[i - 1];
    }
  }
  const std::size_t first = whole.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  whole.erase(0, first);
  return whole;
}

}  // namespace

void append_mask(std::string& out, float value, std::string_view mask) {
  append_mask(out, value, MaskShape(mask));
}

void append_mask(std::string& out, float value, const MaskShape& mask) {
  if (!std::isfinite(value)) {
    out += '%';
    out.append(mask.text.size(), '*');
    return;
  }
  const std::size_t places = mask.places;
  std::string whole = scaled_whole(seven_digits(std::fabs(value)), places);
  const bool negative = value < 0.0f && whole != "0";
  // Zeros in front up to one before the decimals: the integer part is then what stands
  // before the last places digits.
  if (whole.size() <= places) whole.insert(0, places + 1 - whole.size(), '0');
  const std::string_view digits(whole);
  const std::string_view int_part = digits.substr(0, digits.size() - places);
  const std::string_view decimals = digits.substr(digits.size() - places);
  const std::size_t sign_size = negative ? 1 : 0;

  // Behind a point, an integer part of 0 is optional: it is printed only where a position
  // is left for it. Without a point it is the whole number and always needed.
  const bool zero_optional = mask.has_point() && int_part == "0";
  const std::size_t needed = sign_size + (zero_optional ? 0 : int_part.size());
  const bool overflow = needed > mask.before;
  const bool show_int = overflow || !zero_optional || sign_size + 1 <= mask.before;
  const std::size_t head_size = sign_size + (show_int ? int_part.size() : 0);
  if (overflow)
    out += '%';
  else
    out.append(mask.before - head_size, ' ');
  if (negative) out += '-';
  if (show_int) out.append(int_part);
  if (mask.has_point()) {
    out += '.';
    out.append(decimals);
  }
}

std::string render_mask(float value, std::string_view mask) {
  std::string out;
  append_mask(out, value, mask);
  return out;
}

std::string default_form(float value) {
  if (std::isnan(value)) return " NAN";
  const char sign = value < 0.0f ? '-' : ' ';
  if (std::isinf(value)) return std::string(1, sign) + "INF";
  if (value == 0.0f) return " 0";

  const SevenDigits d = seven_digits(std::fabs(value));
  std::string_view digits(d.digits, sizeof d.digits);
  digits = digits.substr(0, digits.find_last_not_of('0') + 1);
  const int e = d.exponent;

  std::string out(1, sign);
  if (e > 6 || e < -6) {
    out += digits.front();
    if (digits.size() > 1) out.append(".").append(digits.substr(1));
    const int size = e < 0 ? -e : e;  // a single's exponent has two digits
    out += 'E';
    out += e < 0 ? '-' : '+';
    out += static_cast<char>('0' + size / 10);
    out += static_cast<char>('0' + size % 10);
  } else if (e < 0) {
    out += '.';
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits);
  } else {
    const auto int_size = static_cast<std::size_t>(e) + 1;
    if (digits.size() <= int_size) {
      out.append(digits);
      out.append(int_size - digits.size(), '0');
    } else {
      out.append(digits.substr(0, int_size)).append(".").append(digits.substr(int_size));
    }
  }
  return out;
}

std::string tightest_mask(float value) {
  // A negative amount is sized one digit larger, which leaves a position for its sign.
  const float v = value < 1.0f ? std::fabs(value * 10.0f) : value;
  if (v < 10.0f) return "#.##";
  if (v < 100.0f) return "##.##";
  if (v < 1000.0f) return "###.##";
  if (v < 10000.0f) return "####.##";
  if (v < 100000.0f) return "#####.##";
  if (v < 1000000.0f) return "######.##";
  if (v < 10000000.0f) return "#######.##";
  if (v < 100000000.0f) return "########.##";
  if (v < 1000000000.0f) return "#########.##";
  return "";
}

}  // namespace bv::terminal
