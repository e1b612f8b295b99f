#include "host/commands/questions.h"

#include <cmath>
#include <cstdlib>

namespace bv::host {

std::optional<int> whole_number(const std::string& word, int lo, int hi) {
  const std::size_t digits = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  if (word.size() == digits || word.size() > digits + 9) return std::nullopt;
  for (std::size_t i = digits; i < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
  const long v = std::strtol(word.c_str(), nullptr, 10);
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<float> number_of(const std::string& word) {
  std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  bool digit = false, point = false;
  for (; i < word.size(); ++i) {
    if (word[i] >= '0' && word[i] <= '9')
      digit = true;
    else if (word[i] == '.' && !point)
      point = true;
    else
      return std::nullopt;
  }
  if (!digit) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(word.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace bv::host
