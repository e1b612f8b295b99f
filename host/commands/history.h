// A and G: one issue's last 60 market days, analysed in figures (changes, high, low,
// mean, volatility) or drawn as a chart (blocks in colour, or asterisks without
// graphics).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/commands/command_group.h"

namespace bv::host {

class HistoryCommands : CommandGroup {
 public:
  explicit HistoryCommands(Dialogue& d) : CommandGroup(d) {}

  void analyse();
  void graph();

 private:
  // The caller's price history of an issue, oldest first, ending at slot HIST_INDEX.
  std::vector<float> history(float issue);
};

}  // namespace bv::host
