// C, D, N and R: the whole exchange. The quotes of every issue, the market's
// statistics and index, the day's news as the last update kept it, and the ranking
// of every trader (which stores each trader's net worth and return).
#pragma once

#include <optional>
#include <string>

#include "host/commands/command_group.h"

namespace bv::host {

class MarketCommands : CommandGroup {
 public:
  explicit MarketCommands(Dialogue& d) : CommandGroup(d) {}

  void quotes();
  void statistics();
  void news();
  void rank();
};

}  // namespace bv::host
