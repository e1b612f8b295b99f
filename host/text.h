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
