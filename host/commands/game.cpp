#include "host/commands/game.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "bvsubs/data/layout.h"
#include "host/commands/listing.h"
#include "host/market/daily.h"

namespace bv::host {

Game::Game(Dialogue& d, platform::RandomSource& random)
    : d_(d),
      lib_(d.lib()),
      s_(d.lib().state()),
      random_(random),
      trading_(d),
      history_(d),
      market_(d),
      account_(d),
      editor_(d),
      league_(d) {}

bool Game::dispatch(const std::string& word) {
  if (word.size() != 1) return false;
  // The listings wait for the caller at every screenful. A listing the caller stops
  // at a pause ends there: what it opened closes as it unwinds (its files, the
  // buffers the pause keeps), and what it wrote before its first line stands.
  std::optional<Paging> paging;
  if (std::string_view("ACGLMNRXZ").find(word[0]) != std::string_view::npos)
    paging.emplace(lib_, d_);
  try {
    return run(word[0]);
  } catch (const ListingStopped&) {
    // The line the pause held up is not printed, and is not left for a routine that
    // prints whatever OUT_TEXT holds (a time warning, the farewell).
    s_.OUT_TEXT.clear();
    s_.OUT_PREFIX.clear();
    return true;
  }
}

bool Game::run(char command) {
  switch (command) {
    case 'A':
      history_.analyse();
      return true;
    case 'B':
      trading_.buy();
      return true;
    case 'C':
      market_.quotes();
      return true;
    case 'D':
      market_.statistics();
      return true;
    case 'E':
      editor_.editor();
      return true;
    case 'G':
      history_.graph();
      return true;
    case 'I':
      account_.information();
      return true;
    case 'L':
      if (auto league = league_.league()) {
        league_.ranking(*league);
        return true;
      }
      return false;
    case 'M':
      account_.messages();
      return true;
    case 'N':
      market_.news();
      return true;
    case 'O':
      trading_.options();
      return true;
    case 'P':
      account_.portfolio();
      return true;
    case 'R':
      market_.rank();
      return true;
    case 'S':
      trading_.sell();
      return true;
    case 'X':
      account_.exchange_report();
      return true;
    case 'Z':
      account_.instructions();
      return true;
    default:
      return false;
  }
}

void Game::start_of_session() {
  // A league's member moves its market only by the coordinator's days, which its
  // nightly event takes in: a session never moves it on its own (nor on a board whose
  // league settings cannot be read, which may be a member's).
  const auto league = league_.league();
  const bool in_league = lib_.channels().files().exists(league::kConfigFile);
  if (in_league && !(league && league->is_coordinator())) {
    settle_expired_options(lib_, s_.TRADER_REC);
    lib_.channels()[data::kTraders].get(s_.TRADER_REC);
    return;
  }
  const DailyReport report = run_daily_update(lib_, random_);
  if (report.clock_fault.empty()) {
    settle_expired_options(lib_, s_.TRADER_REC);
  } else {
    // The session goes on with the market as it stands; expiries wait for the clock.
    std::fprintf(stderr, "brimvale: clock fault: %s. No daily update was run.\n",
                 report.clock_fault.c_str());
  }
  lib_.channels()[data::kTraders].get(s_.TRADER_REC);  // the caller's record again
}

void Game::menu_additions() {
  league_.menu_line();
}

}  // namespace bv::host
