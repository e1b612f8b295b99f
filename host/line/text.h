// Small text helpers the host's units share.
#pragma once

#include <string>
#include <string_view>

#include "bvsubs/terminal/number_format.h"

namespace bv::host {

// Without the blanks (spaces) at either end: how names and fields of fixed-width
// records are shown.
inline std::string trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Without the blanks at its end: how a line of a fixed-width record is printed.
inline std::string trim_trailing_blanks(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// With the letters a-z in capitals and every other byte as it is: how names, keys
// and words of files are compared.
inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether a byte is a C0 control byte or DEL, which no name, setting or line of a
// file may carry as text.
inline bool is_control_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

// With every control byte (is_control_byte) shown as '?', byte for byte.
inline std::string controls_marked(std::string s) {
  for (char& c : s)
    if (is_control_byte(c)) c = '?';
  return s;
}

// Without spaces and tabs at either end: how lines of text files are read.
inline std::string trim_white(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// An amount as the exchange prints money in running text: two decimals through the
// tightest mask, no leading blanks.
inline std::string money_text(float v) {
  std::string mask = terminal::tightest_mask(v);
  return trim_blanks(mask.empty() ? terminal::default_form(v) : terminal::render_mask(v, mask));
}

// A number in running text without its sign position (" 12.5" -> "12.5").
inline std::string plain_number(float v) {
  std::string t = terminal::default_form(v);
  return t[0] == ' ' ? t.substr(1) : t;
}

}  // namespace bv::host
