// Text forms of numbers: a value rendered through a numeric mask of "#" digit
// positions and at most one ".", and the default text form in which a number joins
// running text.
//
// Rounding through a mask takes the single's decimal form to seven significant
// digits (all a single holds), then rounds that to the mask's decimals with halves
// away from zero; a negative value that rounds to zero prints without its sign.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bv::terminal {

// The value through mask, as wide as the mask unless it overflows: then the whole
// rounded value with the mask's decimals behind a "%" (an integer part of 0 then shows
// its 0: "%-0.50"). A value that is not finite prints as "%" and one "*" per mask
// character.
std::string render_mask(float value, std::string_view mask);
// The same text put at the end of out: a line is built piece by piece in one string.
void append_mask(std::string& out, float value, std::string_view mask);

// A mask as the rendering reads it (its width, the positions in front of its first
// "." and the decimals behind it), found once for a mask printed many times: for a
// literal at compile time (static constexpr MaskShape worth("#####.##");).
struct MaskShape {
  constexpr MaskShape(std::string_view mask)  // NOLINT(google-explicit-constructor)
      : text(mask),
        point(mask.find('.')),
        before(point != std::string_view::npos ? point : mask.size()),
        places(point != std::string_view::npos ? mask.size() - point - 1 : 0) {}
  bool has_point() const { return point != std::string_view::npos; }
  std::string_view text;
  std::size_t point, before, places;
};
void append_mask(std::string& out, float value, const MaskShape& mask);

// A blank for a value of zero or more, else "-"; the value with at most seven
// significant digits, no trailing zeros after the point, no point for a whole
// number and no zero in front of the point below 1 (" 100", " 12.5", "-3", " .25").
// From 1E+07 up and below 1E-06 (after rounding to seven digits) the value is written
// as a mantissa in the same form and a signed two-digit exponent (" 1.234568E+08",
// " 1E-07"). Zero is " 0"; infinities are " INF" and "-INF", a NaN " NAN".
std::string default_form(float value);

// The tightest two-decimal mask for an amount (XFMT's choice); empty when the
// amount is too large for any of them.
std::string tightest_mask(float value);

}  // namespace bv::terminal
