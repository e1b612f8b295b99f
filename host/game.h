// The game's menu commands: what the host does between the library's routines
// (asking for issues and quantities, refusing what an account cannot carry, booking
// the trades the library leaves to its host).
#pragma once

#include <optional>
#include <string>

#include "host/session.h"

namespace bv::host {

class Game {
 public:
  explicit Game(Dialogue& d) : d_(d), lib_(d.lib()), s_(d.lib().state()) {}

  // Runs the command named by word (upper case); false when there is none.
  bool dispatch(const std::string& word);

 private:
  void buy();
  void information();

  // The record number of the issue with this ticker, or nothing.
  std::optional<float> find_issue(const std::string& ticker);
  // Reads the caller's trader record into the trader buffer again.
  void reload_trader();
  // A whole number from lo to hi typed for prompt, or nothing (with a refusal said).
  std::optional<int> ask_count(const std::string& prompt, int lo, int hi, const std::string& what);
  void refuse(const std::string& text);
  void log(const std::string& text);

  Dialogue& d_;
  Library& lib_;
  State& s_;
};

}  // namespace bv::host
