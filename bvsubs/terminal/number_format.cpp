// Number text forms: masks, the default form and XFMT's choice of mask.
//
// Every rounding works on the decimal digits of the single, never on its binary value:
// the single is first written to seven significant digits (correctly rounded), and the
// rounding to a mask's decimals is then done on that digit string, halves away from
// zero. So the single nearest 2.675, which lies just below it in binary, prints as 2.68
// through "#.##", as its seven-digit form 2.675000 reads, and 0.125 prints as 0.13.
#include "bvsubs/terminal/number_format.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace bv::terminal {
namespace {

// A magnitude as seven significant digits d0.d1...d6 times ten to exponent.
struct SevenDigits {
  std::string digits;
  int exponent = 0;
};

// The seven-digit decimal form of a finite magnitude (zero gives "0000000", exponent 0).
SevenDigits seven_digits(float magnitude) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(magnitude));
  const std::string_view text(buf);
  const std::size_t e = text.find('e');
  SevenDigits out;
  out.digits.push_back(text[0]);
  out.digits.append(text.substr(2, e - 2));
  int exponent = 0;
  for (std::size_t i = e + 2; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
  out.exponent = text[e + 1] == '-' ? -exponent : exponent;
  return out;
}

// Adds one to a string of decimal digits, growing it by a digit on a carry out.
void increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The magnitude times ten to decimals, rounded to a whole number with halves away from
// zero, as decimal digits without leading zeros ("0" for zero).
std::string scaled_whole(const SevenDigits& d, int decimals) {
  const int width = static_cast<int>(d.digits.size());
  // Digits whose place is worth at least one unit of the last decimal are kept.
  const int keep = d.exponent + decimals + 1;
  std::string whole;
  bool round_up = false;
  if (keep >= width) {
    whole = d.digits + std::string(static_cast<std::size_t>(keep - width), '0');
  } else if (keep >= 0) {
    whole = d.digits.substr(0, static_cast<std::size_t>(keep));
    round_up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  }
  if (round_up) increment(whole);
  const std::size_t first = whole.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : whole.substr(first);
}

}  // namespace

std::string render_mask(float value, std::string_view mask) {
  const std::size_t point = mask.find('.');
  const bool has_point = point != std::string_view::npos;
  const std::size_t before = has_point ? point : mask.size();
  const int decimals = has_point ? static_cast<int>(mask.size() - point - 1) : 0;

  if (!std::isfinite(value)) return "%" + std::string(mask.size(), '*');

  std::string whole = scaled_whole(seven_digits(std::fabs(value)), decimals);
  const bool negative = value < 0.0f && whole != "0";
  const std::size_t places = static_cast<std::size_t>(decimals);
  if (whole.size() <= places) whole.insert(0, places + 1 - whole.size(), '0');
  const std::string int_part = whole.substr(0, whole.size() - places);
  const std::string tail = has_point ? "." + whole.substr(whole.size() - places) : std::string();
  const std::string sign = negative ? "-" : "";

  // Behind a point, an integer part of 0 is optional: it is printed only where a position
  // is left for it. Without a point it is the whole number and always needed.
  const bool zero_optional = has_point && int_part == "0";
  const std::size_t needed = sign.size() + (zero_optional ? 0 : int_part.size());
  if (needed > before) return "%" + sign + int_part + tail;

  std::string head = sign;
  if (!zero_optional || sign.size() + 1 <= before) head += int_part;
  return std::string(before - head.size(), ' ') + head + tail;
}

std::string default_form(float value) {
  if (std::isnan(value)) return " NAN";
  const std::string sign = value < 0.0f ? "-" : " ";
  if (std::isinf(value)) return sign + "INF";
  if (value == 0.0f) return " 0";

  SevenDigits d = seven_digits(std::fabs(value));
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
