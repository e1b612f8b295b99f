/*
 * Prints the league's ranking and decides whether the board offers it. Everything hangs on
 * league(): without settings menu_line prints nothing, and ranking takes the settings as an
 * argument, so they must have been loaded first.
 */
#include "host/commands/league.h"

#include <cstdio>

#include "bvsubs/terminal/number_format.h"
#include "host/commands/listing.h"
#include "host/league/league_standings.h"
#include "host/line/text.h"

namespace bv::host {

std::optional<league::Config> LeagueCommands::league() {
  try {
    return league::load_config(lib_.channels().files());
  } catch (const league::LeagueError& e) {
    // Only damaged settings reach the console; the caller of the board just sees no league
    // command.
    std::fprintf(stderr, "brimvale: %s\n", e.what());
    return std::nullopt;
  }
}

void LeagueCommands::menu_line() {
  if (league()) line("   L - [L]eague ranking of the boards");
}

void LeagueCommands::ranking(const league::Config& config) {
  const std::vector<league::Standing> ranked = league::league_ranking(lib_, config);
  // Compiling the ranking goes through the library's files, so the trader's own record is fetched
  // again.
  reload_trader();
  const std::string me = trim_blanks(s_.USER_FULLNAME);
  line("League " + config.league + ": traders of every board by annualised rate of return:", 4);
  line("Rank  Board                Trader                      Net Worth  ROR % p.a.");
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const league::Standing& r = ranked[i];
    // Board and name must both match: the same name may be in use on another board.
    const bool mine = r.board == config.self && r.trader == me;
    piece(terminal::render_mask(static_cast<float>(i + 1), "###") + ".  " +
          pad(r.board_name, league::kBoardNameWidth) + " ");
    piece(pad(r.trader, 25), mine ? 7 : 0);
    piece(terminal::render_mask(r.networth, "#########.##"), 3);
    line(terminal::render_mask(r.ror, "########.##"), gain_colour(r.ror));
  }
  if (ranked.empty()) line("   No standings have come in from the league yet.", 1);
  line("");
}

}  // namespace bv::host
