// The rule every question of a command keeps with the caller's answers.
//
// Enter alone leaves the command quietly. An answer the question cannot take (a
// typo, a number out of range, a name not on offer) says what is wanted, in
// colour 4, and the same question is asked again: the caller has kTries answers in
// all. The last wrong answer is a refusal that ends the command, and only then is
// what he typed ahead dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/commands/dialogue.h"

namespace bv::host {

inline constexpr int kTries = 3;

// A whole number from lo to hi written as digits alone, or nothing.
std::optional<int> whole_number(const std::string& word, int lo, int hi);

// Parses a whole word as a number written the way callers and the sysop write money
// and prices: decimal digits with an optional sign and decimal point, nothing else
// (no exponent, no hexadecimal, no "inf"); nothing when it is not one.
std::optional<float> number_of(const std::string& word);

template <typename T>
using Reading = std::function<std::optional<T>(const std::string&)>;

// Asks prompt until read takes the answer; nothing when the caller pressed Enter or
// gave kTries answers that read did not take (wanted is said after each of them).
// wanted may name the answer: it is called with it.
template <typename T>
std::optional<T> ask_until(Dialogue& d, const std::string& prompt,
                           const std::function<std::string(const std::string&)>& wanted,
                           const Reading<T>& read) {
  for (int tries = 1;; ++tries) {
    const std::string word = d.ask(prompt);
    if (word.empty()) return std::nullopt;
    if (std::optional<T> v = read(word)) return v;
    if (tries == kTries) d.drop_stacked();
    d.say(wanted(word), 4);
    if (tries == kTries) return std::nullopt;
  }
}

// The same with a fixed text of what is wanted.
template <typename T>
std::optional<T> ask_until(Dialogue& d, const std::string& prompt, const std::string& wanted,
                           const Reading<T>& read) {
  return ask_until<T>(
      d, prompt, [&](const std::string&) { return wanted; }, read);
}

}  // namespace bv::host
