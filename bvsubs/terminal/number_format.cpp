// Number text forms: masks, the default form and XFMT's choice of mask.
//
// Every rounding works on the decimal digits of the single, never on its binary value:
// the single is first written to seven significant digits, correctly rounded from its
// exact value (an exact half goes to the even digit: 12345675 reads 1.234568E+07,
// 12345665 reads 1.234566E+07), and the rounding to a mask's decimals is then done on
// that digit string, halves away from zero. So the single nearest 2.675, which lies just
// below it in binary, prints as 2.68 through "#.##", as its seven-digit form 2.675000
// reads, and 0.125 prints as 0.13.
//
// The seven digits come from exact integer arithmetic on the single's significand and
// exponent, and every text is built once in its final length, so a number short enough
// for the string's own small buffer costs no allocation at all.
#include "bvsubs/terminal/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bv::terminal {
namespace {

using u128 = unsigned __int128;

constexpr int kMaxPow5 = 51;   // the smallest single, 1.4E-45, is scaled by 10^51
constexpr int kMaxPow10 = 32;  // the largest, 3.4E+38, is divided by 10^32

constexpr std::array<u128, kMaxPow5 + 1> kPow5 = [] {
  std::array<u128, kMaxPow5 + 1> table{};
  u128 power = 1;
  for (u128& entry : table) {
    entry = power;
    power *= 5;
  }
  return table;
}();

constexpr std::array<u128, kMaxPow10 + 1> kPow10 = [] {
  std::array<u128, kMaxPow10 + 1> table{};
  u128 power = 1;
  for (u128& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

constexpr std::array<std::uint64_t, 20> kPow10U64 = [] {
  std::array<std::uint64_t, 20> table{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

// "00", "01", ... "99" back to back.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> table{};
  for (int i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}();

// Where the fraction dropped from a scaled value lies; the rounding needs no more.
enum class Fraction { kZero, kBelowHalf, kHalf, kAboveHalf };

// The fraction whose leading part is rest and whose half is half (in the same units),
// with more telling whether any lower part, not in rest, is non-zero.
template <typename Int>
Fraction fraction_of(Int rest, Int half, bool more) {
  if (rest < half) return rest == 0 && !more ? Fraction::kZero : Fraction::kBelowHalf;
  if (rest == half) return more ? Fraction::kAboveHalf : Fraction::kHalf;
  return Fraction::kAboveHalf;
}

// A scaled magnitude split into its whole part and where its fraction lies.
struct Scaled {
  std::uint64_t whole = 0;
  Fraction fraction = Fraction::kZero;
};

// n / 2^t for t below the width of Int, whose whole part is below 10^8.
template <typename Int>
Scaled shifted(Int n, int t) {
  Scaled out;
  if (t <= 0) {
    out.whole = static_cast<std::uint64_t>(n << -t);
    return out;
  }
  out.whole = static_cast<std::uint64_t>(n >> t);
  out.fraction = fraction_of<Int>(n & ((Int{1} << t) - 1), Int{1} << (t - 1), false);
  return out;
}

// m * 2^e * 10^p for e < 0 and 0 <= p <= kMaxPow5, whose whole part is below 10^8:
// the product m * 5^p over 2^t with t = -(e + p).
Scaled scale_up(std::uint64_t m, int e, int p) {
  const int t = -(e + p);
  // m * 5^17 stays below 2^64, m * 5^44 below 2^127 (and t below 107 then).
  if (p <= 17 && t < 64) return shifted(m * static_cast<std::uint64_t>(kPow5[p]), t);
  if (p <= 44) return shifted(u128{m} * kPow5[p], t);
  // Past 5^44 the product takes up to 143 bits: it is held as high * 2^64 + low, and t
  // is then at least 77 (the product is at least 5^45 and its whole part below 2^27).
  const u128 power = kPow5[p];
  const u128 below = u128{m} * static_cast<std::uint64_t>(power);
  const u128 high = u128{m} * static_cast<std::uint64_t>(power >> 64) + (below >> 64);
  const int u = t - 64;
  Scaled out;
  out.whole = static_cast<std::uint64_t>(high >> u);
  out.fraction = fraction_of<u128>(high & ((u128{1} << u) - 1), u128{1} << (u - 1),
                                   static_cast<std::uint64_t>(below) != 0);
  return out;
}

// m * 2^e / 10^j for e >= 0 (a whole number below 2^128) and 0 <= j <= kMaxPow10.
Scaled scale_down(std::uint64_t m, int e, int j) {
  Scaled out;
  if (e <= 40) {  // below 2^64: the cheap division
    const std::uint64_t x = m << e;
    const auto divisor = static_cast<std::uint64_t>(kPow10[j]);
    out.whole = x / divisor;
    out.fraction = fraction_of<std::uint64_t>(2 * (x % divisor), divisor, false);
    return out;
  }
  const u128 x = u128{m} << e;
  out.whole = static_cast<std::uint64_t>(x / kPow10[j]);
  out.fraction = fraction_of<u128>(2 * (x % kPow10[j]), kPow10[j], false);
  return out;
}

// A magnitude as seven significant digits d0.d1...d6 times ten to exponent, the digits
// held as the whole number d0d1...d6 (from 10^6 to below 10^7, or 0 for zero).
struct SevenDigits {
  std::uint32_t digits = 0;
  int exponent = 0;
};

// The seven-digit decimal form of a finite magnitude of plus sign (zero gives 0,
// exponent 0).
[[gnu::always_inline]] inline SevenDigits seven_digits(float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t stored = bits & 0x7FFFFFu;
  if (biased == 0 && stored == 0) return {};
  // The magnitude is m * 2^e exactly.
  const std::uint64_t m = biased == 0 ? stored : stored | 0x800000u;
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const int log2 = e + 63 - std::countl_zero(m);
  // floor(log2 * log10(2)), 78913 / 2^18 standing for log10(2): the decimal exponent or
  // one below it, so that the magnitude scaled to put it at 10^6 has a whole part from
  // 10^6 to below 10^8.
  int exponent = (log2 * 78913) >> 18;
  Scaled s = e < 0 ? scale_up(m, e, 6 - exponent) : scale_down(m, e, exponent - 6);
  if (s.whole >= 10'000'000) {  // eight digits: the last one joins the fraction
    const auto last = static_cast<int>(s.whole % 10);
    s.whole /= 10;
    ++exponent;
    if (last < 5) {
      s.fraction =
          last == 0 && s.fraction == Fraction::kZero ? Fraction::kZero : Fraction::kBelowHalf;
    } else if (last == 5) {
      s.fraction = s.fraction == Fraction::kZero ? Fraction::kHalf : Fraction::kAboveHalf;
    } else {
      s.fraction = Fraction::kAboveHalf;
    }
  }
  if (s.fraction == Fraction::kAboveHalf || (s.fraction == Fraction::kHalf && s.whole % 2 != 0)) {
    ++s.whole;
    if (s.whole == 10'000'000) {
      s.whole = 1'000'000;
      ++exponent;
    }
  }
  return {static_cast<std::uint32_t>(s.whole), exponent};
}

// Writes value in decimal without leading zeros ("0" for zero) and returns the number of
// digits, at most eight.
std::size_t put_decimal(std::uint32_t value, char* out) {
  std::size_t size = 1;
  while (size < 8 && value >= static_cast<std::uint32_t>(kPow10[size])) ++size;
  char* at = out + size;
  while (value >= 10) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (at != out) *--at = static_cast<char>('0' + value);
  return size;
}

// A whole number as leading digits (below 10^8) and a run of zeros behind them, which a
// mask with many decimals can make as long as the mask.
struct Whole {
  std::uint32_t lead = 0;
  std::size_t zeros = 0;
};

// Division by 10^k (k from 1 to 7) of a numerator below 2^24 as a multiplication:
// with L = ceil(log2 10^k), s = 24 + L and m = ceil(2^s / 10^k), (x * m) >> s is
// x / 10^k for every x below 2^24, as m * 10^k - 2^s < 10^k adds less than 1 / 10^k to
// the quotient.
struct Reciprocal {
  std::uint64_t m = 0;
  int s = 0;
  std::uint32_t half = 0;  // 10^k / 2
};
constexpr std::array<Reciprocal, 8> kReciprocals = [] {
  std::array<Reciprocal, 8> table{};
  std::uint64_t unit = 1;
  for (std::size_t k = 1; k < table.size(); ++k) {
    unit *= 10;
    int bits = 0;
    while ((std::uint64_t{1} << bits) < unit) ++bits;
    const int s = 24 + bits;
    table[k] = {((std::uint64_t{1} << s) + unit - 1) / unit, s,
                static_cast<std::uint32_t>(unit / 2)};
  }
  return table;
}();

// The magnitude times ten to decimals, rounded to a whole number with halves away from
// zero.
Whole scaled_whole(const SevenDigits& d, std::size_t decimals) {
  if (d.digits == 0) return {};
  // Digits whose place is worth at least one unit of the last decimal are kept.
  const auto keep = static_cast<std::ptrdiff_t>(decimals) + d.exponent + 1;
  if (keep >= 7) return {d.digits, static_cast<std::size_t>(keep - 7)};
  if (keep < 0) return {};
  // The first digit dropped decides: 5 or more rounds up, so half a unit is added before
  // the division (below 1.5 * 10^7, so below 2^24).
  const Reciprocal& r = kReciprocals[static_cast<std::size_t>(7 - keep)];
  return {static_cast<std::uint32_t>((std::uint64_t{d.digits + r.half} * r.m) >> r.s), 0};
}

// Writes the digits [from, to) of lead followed by zeros, with pad zeros in front of it.
char* put_digits(char* out, const char* lead, std::size_t lead_size, std::size_t pad,
                 std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const std::size_t at = i - pad;
    *out++ = i < pad || at >= lead_size ? '0' : lead[at];
  }
  return out;
}

// Where the pieces of a number's text go: a rounded whole number of size digits (one
// for zero) written with zeros in front of it up to one before the decimals, so that
// its integer part is the first int_size of its total digits and the decimals the rest.
struct Layout {
  std::size_t total = 0, int_size = 0;
  std::size_t front_size = 0;  // "%" or blanks
  std::size_t head_size = 0;   // sign and integer part
  std::size_t tail_size = 0;   // point and decimals
  bool negative = false, overflow = false, show_int = false;
};

[[gnu::always_inline]] inline Layout layout_of(float value, const Whole& whole, std::size_t size,
                                               std::size_t before, std::size_t places,
                                               bool has_point) {
  Layout l;
  l.total = size <= places ? places + 1 : size;
  l.int_size = l.total - places;
  l.negative = value < 0.0f && whole.lead != 0;
  const bool int_zero = size <= places || whole.lead == 0;
  const std::size_t sign_size = l.negative ? 1 : 0;
  // Behind a point, an integer part of 0 is optional: it is printed only where a position
  // is left for it. Without a point it is the whole number and always needed.
  const bool zero_optional = has_point && int_zero;
  const std::size_t needed = sign_size + (zero_optional ? 0 : l.int_size);
  l.overflow = needed > before;
  l.show_int = l.overflow || !zero_optional || sign_size + 1 <= before;
  l.head_size = sign_size + (l.show_int ? l.int_size : 0);
  l.front_size = l.overflow ? 1 : before - l.head_size;
  l.tail_size = has_point ? places + 1 : 0;
  return l;
}

// The text of a finite value through a mask, whole its rounded whole number of any
// size: the digits put in place one by one, a run of zeros as long as the mask allows.
void append_long_mask(std::string& out, float value, const Whole& whole, std::size_t before,
                      std::size_t places, bool has_point) {
  char lead[8];
  const std::size_t lead_size = put_decimal(whole.lead, lead);
  const Layout l = layout_of(value, whole, lead_size + whole.zeros, before, places, has_point);
  const std::size_t pad = l.total - lead_size - whole.zeros;
  const std::size_t start = out.size();
  out.append(l.front_size + l.head_size + l.tail_size, ' ');
  char* at = out.data() + start;
  if (l.overflow) *at = '%';
  at += l.front_size;
  if (l.negative) *at++ = '-';
  if (l.show_int) at = put_digits(at, lead, lead_size, pad, 0, l.int_size);
  if (has_point) {
    *at++ = '.';
    put_digits(at, lead, lead_size, pad, l.int_size, l.total);
  }
}

// The number of decimal digits of n below 10^8 (one for zero).
std::size_t digits_of(std::uint32_t n) {
  return 1 + static_cast<std::size_t>(n >= 10) + (n >= 100) + (n >= 1'000) + (n >= 10'000) +
         (n >= 100'000) + (n >= 1'000'000) + (n >= 10'000'000);
}

// Writes the last count decimal digits of n (zeros where n has none) so that they end
// just before end, takes them off n and returns the first of them.
template <typename Int>
char* put_low_digits(char* end, Int& n, std::size_t count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (n % 100)], 2);
    n /= 100;
  }
  if (count > 0) {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return end;
}

// The magnitude of a finite value times ten to decimals, rounded as scaled_whole()
// rounds it. A whole number below 10^7 is its own seven digits, so it needs no look
// for them.
Whole whole_of(float value, std::size_t decimals) {
  const float magnitude = std::fabs(value);
  if (magnitude < 1.0e7f) {
    // Whole when no bit of the significand lies below the units (told from the bits,
    // which costs no conversion): 2^23 and up always are, below 1 only zero is.
    const auto bits = std::bit_cast<std::uint32_t>(magnitude);
    const int exponent = static_cast<int>(bits >> 23) - 127;
    const bool whole = exponent >= 23 ? true
                       : exponent < 0 ? bits == 0
                                      : (bits & (0x7FFFFFu >> exponent)) == 0;
    if (whole) return bits == 0 ? Whole{} : Whole{static_cast<std::uint32_t>(magnitude), decimals};
  }
  return scaled_whole(seven_digits(magnitude), decimals);
}

// The runs of zeros behind the leading digits that still leave a whole number below
// 10^19 (leading digits below 10^8); longer ones go through append_long_mask().
constexpr std::size_t kShortZeros = 11;

}  // namespace

void append_mask(std::string& out, float value, std::string_view mask) {
  append_mask(out, value, MaskShape(mask));
}

void append_mask(std::string& out, float value, const MaskShape& mask) {
  // Written in the string's own room, then cut to the text.
  const std::size_t start = out.size();
  out.resize(start + mask_room(mask));
  out.resize(static_cast<std::size_t>(put_mask(out.data() + start, value, mask) - out.data()));
}

char* put_mask(char* at, float value, const MaskShape& mask) {
  const bool has_point = mask.has_point();
  const std::size_t before = mask.before;
  const std::size_t places = mask.places;

  if (!std::isfinite(value)) {
    *at++ = '%';
    std::memset(at, '*', mask.text.size());
    return at + mask.text.size();
  }

  const Whole whole = whole_of(value, places);
  if (whole.zeros > kShortZeros) {
    std::string text;
    append_long_mask(text, value, whole, before, places, has_point);
    return std::copy(text.begin(), text.end(), at);
  }
  // The rounded whole number is below 10^19. Blanks are put first, then its digits are
  // written into them from the last one back, so that nothing written is read again.
  const std::uint64_t number = std::uint64_t{whole.lead} * kPow10U64[whole.zeros];
  const Layout l =
      layout_of(value, whole, digits_of(whole.lead) + whole.zeros, before, places, has_point);
  const std::size_t length = l.front_size + l.head_size + l.tail_size;
  // The room holds 32 blanks at once, whatever the length.
  static_assert(kMaskRoomExtra >= 32);
  if (length <= 32)
    std::memset(at, ' ', 32);
  else
    std::memset(at, ' ', length);
  char* const text = at;
  char* const end = at + length;
  at = end;
  // In 32 bits where the number fits them, whose divisions by 100 cost less.
  const auto put = [&](auto n) {
    if (has_point) {
      at = put_low_digits(at, n, places);
      *--at = '.';
    }
    if (l.show_int) at = put_low_digits(at, n, l.int_size);
  };
  if (number <= UINT32_MAX)
    put(static_cast<std::uint32_t>(number));
  else
    put(number);
  if (l.negative) *--at = '-';
  if (l.overflow) *text = '%';
  return end;
}

std::string render_mask(float value, std::string_view mask) {
  std::string out;
  append_mask(out, value, mask);
  return out;
}

std::string default_form(float value) {
  if (std::isnan(value)) return " NAN";
  if (std::isinf(value)) return value < 0.0f ? "-INF" : " INF";
  if (value == 0.0f) return " 0";

  const SevenDigits d = seven_digits(std::fabs(value));
  std::uint32_t significant = d.digits;  // without its trailing zeros
  while (significant % 10 == 0) significant /= 10;
  char digits[8];
  const std::size_t size = put_decimal(significant, digits);
  const int e = d.exponent;

  char buf[24];  // at most sign, point, five zeros and seven digits
  char* at = buf;
  *at++ = value < 0.0f ? '-' : ' ';
  if (e > 6 || e < -6) {
    *at++ = digits[0];
    if (size > 1) {
      *at++ = '.';
      at = std::copy(digits + 1, digits + size, at);
    }
    *at++ = 'E';
    *at++ = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;  // a single's exponent has two digits
    *at++ = static_cast<char>('0' + magnitude / 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
  } else if (e < 0) {
    *at++ = '.';
    at = std::fill_n(at, -e - 1, '0');
    at = std::copy(digits, digits + size, at);
  } else {
    const auto int_size = static_cast<std::size_t>(e) + 1;
    if (size <= int_size) {
      at = std::copy(digits, digits + size, at);
      at = std::fill_n(at, int_size - size, '0');
    } else {
      at = std::copy(digits, digits + int_size, at);
      *at++ = '.';
      at = std::copy(digits + int_size, digits + size, at);
    }
  }
  return std::string(buf, at);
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
