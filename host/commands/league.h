// L: the league's ranking, on a board that plays in a league (host/league/): every
// board's traders by annualised rate of return, as the coordinator compiles it. On a
// board without a league there is no such command and no menu line for it.
#pragma once

#include <optional>

#include "host/commands/command_group.h"
#include "host/league/league_config.h"

namespace bv::host {

class LeagueCommands : CommandGroup {
 public:
  explicit LeagueCommands(Dialogue& d) : CommandGroup(d) {}

  // The board's league settings; nothing on a board without a league, or (said on
  // the sysop's console) when they are damaged.
  std::optional<league::Config> league();
  // The menu's line for L, printed only on a league's board.
  void menu_line();
  void ranking(const league::Config& config);
};

}  // namespace bv::host
