// `brimvale league`: the commands that join a board to a league and move its files
// through the mailer's folders, and the league's part of `brimvale daily`.
#pragma once

#include <optional>
#include <string>

#include "host/league/league_config.h"
#include "platform/machine.h"

namespace bv::host {

struct LeagueInitOptions {
  std::string name;
  std::string address;
  std::string coordinator;  // empty: this board is the coordinator
  std::string outbound;     // empty: outbound/ in the market directory
  std::string inbound;      // empty: inbound/ in the market directory
};
int run_league_init(platform::Machine& machine, const LeagueInitOptions& options);

struct LeagueMemberOptions {
  std::string address;
  std::string key;
  std::string name;
};
int run_league_member(platform::Machine& machine, const LeagueMemberOptions& options);

int run_league_send(platform::Machine& machine);
int run_league_receive(platform::Machine& machine);
int run_league_status(platform::Machine& machine);

// What a receive did.
struct LeagueReceipt {
  int market_days = 0;  // coordinator's days applied
  int standings = 0;    // standings files taken
  int set_aside = 0;
};
// Takes every league file of the inbound (see run_league_receive).
LeagueReceipt receive_league_files(platform::Machine& machine, const league::Config& config);
// Queues what this board owes the league; prints what it queued.
void send_league_files(platform::Machine& machine, const league::Config& config);

// The market's league settings, if it has any (a LeagueError when they are malformed).
std::optional<league::Config> league_of(platform::Machine& machine);

}  // namespace bv::host
