// What the groups of menu commands share: the dialogue they ask through, the library
// and its shared state, and the steps every group takes alike (a refusal, a line of
// the system log, text in colour, the caller's record read again, an issue asked for
// by its ticker, a count asked for within bounds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bvsubs/library.h"
#include "host/commands/dialogue.h"

namespace bv::host {

class CommandGroup {
 public:
  CommandGroup(const CommandGroup&) = delete;
  CommandGroup& operator=(const CommandGroup&) = delete;

 protected:
  explicit CommandGroup(Dialogue& d);
  ~CommandGroup() = default;

  // A refusal that ends a command: one line in colour 4, what was typed ahead dropped.
  void refuse(const std::string& text);
  // A line of the system log.
  void log(const std::string& text);
  // Pieces of a line: without and with its end.
  void piece(std::string_view text, int colour = 0);
  void line(std::string_view text, int colour = 0);
  // Reads the caller's trader record into the trader buffer again.
  void reload_trader();
  // The record number of the issue with this ticker, or nothing.
  std::optional<float> find_issue(const std::string& ticker);
  // Asks for a ticker: the issue's record, or nothing (refused when unknown, quietly
  // when the caller just pressed Enter).
  std::optional<float> ask_issue(const std::string& prompt);
  // A whole number from lo to hi typed for prompt, or nothing (with a refusal said).
  std::optional<int> ask_count(const std::string& prompt, int lo, int hi, const std::string& what);

  Dialogue& d_;
  Library& lib_;
  State& s_;
};

}  // namespace bv::host
