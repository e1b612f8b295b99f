// The traders' standings as they travel: each board's to the coordinator, the
// league's from the coordinator to every member, and the league's ranking built
// from them.
//
// Body (after the envelope of league_file.h):
//   offset  size      field
//   0       4         entries, unsigned 32-bit little-endian, at most kMaxStandings
//   4       59 each   zone, net, node of the trader's board (2 each, unsigned
//                     little-endian), the board's name (20, text), the trader's
//                     name (25, text), net worth (4, MBF single), annualised
//                     return in per cent (4, MBF single)
// A board's own standings carry its own address in every entry and no board name
// (the coordinator names its members).
#pragma once

#include <string>
#include <vector>

#include "bvsubs/library.h"
#include "host/league/league_config.h"
#include "host/league/league_file.h"
#include "host/market/bulletin.h"
#include "platform/files.h"

namespace bv::host::league {

inline constexpr std::size_t kStandingBytes = 59;
inline constexpr std::size_t kMaxStandings = 10000;

struct Standing {
  Address board;
  std::string board_name;  // blank-trimmed
  std::string trader;      // blank-trimmed
  float networth = 0;
  float ror = 0;
};

std::string standings_body(const std::vector<Standing>& standings);
// The entries of a body; nothing when its length is not what its count says, or
// the count is past kMaxStandings.
std::optional<std::vector<Standing>> parse_standings(const std::string& body);

// This board's traders, valued and ranked as the R command ranks them (on the day
// the ranking counts), in the order of the trader file.
std::vector<Standing> board_standings(Library& lib, const Address& board);

// The league's ranking, best first (the ranking's order: return, then net worth):
// the coordinator's from its own traders and each member's last standings, a
// member's the last the coordinator sent. At most kMaxStandings.
std::vector<Standing> league_ranking(Library& lib, const Config& config);

// The league's ranking as the bulletins show it.
BulletinLeague bulletin_league(Library& lib, const Config& config);

// Where a board keeps the standings files it has taken in: the coordinator one per
// member, a member the league's.
std::string stored_standings_name(const Config& config, const Address& sender);
// The stored file of sender, opened again; nothing when there is none (or it no
// longer opens: a changed key).
std::optional<LeagueFile> stored_standings(platform::FileSystem& files, const Config& config,
                                           const Address& sender);

// Why a standings file may not be taken (empty when it may): one the board has had
// already or an older one, or one of a day past this board's market.
std::string standings_order(platform::FileSystem& files, const Config& config,
                            const LeagueFile& file, float market_day);

}  // namespace bv::host::league
