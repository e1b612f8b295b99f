#include "host/cli/daily.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "bvsubs/library.h"
#include "host/cli/league.h"
#include "host/cli/runtime.h"
#include "host/league/league_market.h"
#include "host/league/league_standings.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/check.h"
#include "host/market/daily.h"
#include "host/market/offline_library.h"
#include "host/market/system_log.h"
#include "platform/files.h"
#include "store/market_access.h"

namespace bv::host {

namespace {

// A league member's night: its market moves only by the coordinator's days, which the
// receive before it has applied; without one it stays at its last day, and says so.
DailyReport member_night(Library& lib, const league::Config& config, const LeagueReceipt& receipt) {
  DailyReport report;
  report.today = league::last_update_day(lib);
  report.days_moved = receipt.market_days;
  report.news = read_news(lib);
  if (receipt.market_days == 0)
    log_line(lib, "League: no new day from " + config.coordinator.text() + "; stays at day " +
                      plain_number(report.today));
  return report;
}

}  // namespace

int run_daily_command(platform::Machine& machine) {
  const std::string& dir = machine.market_dir;
  if (auto missing = missing_market(dir)) throw std::runtime_error(*missing);
  // A league's board takes in what the mailer brought before its night, and both
  // roles send what they owe after it.
  const std::optional<league::Config> league = league_of(machine);
  LeagueReceipt receipt;
  if (league) receipt = receive_league_files(machine, *league);
  const bool member = league && !league->is_coordinator();
  // The update is one all-or-nothing piece of work under the market lock, like a
  // node's command.
  DailyBulletins bulletins(*machine.files, dir);
  store::MarketAccess access(machine);
  access.open(waiting_for_nodes);
  require_usable_market(*machine.files, dir);
  platform::Clock& clock = *machine.clock;
  OfflineLibrary offline(access.files(), clock, *machine.random);
  Library& lib = offline.lib();
  lib.XDAT();
  DailyReport report;
  try {
    report = member ? member_night(lib, *league, receipt)
                    : run_daily_update(lib, *machine.market_random);
    bulletins.read(lib, clock);
    if (league) bulletins.add_league(league::bulletin_league(lib, *league));
  } catch (...) {
    lib.channels().close_all();
    access.abandon();
    throw;
  }
  lib.channels().close_all();
  access.close();
  const bool bulletins_written = bulletins.write(platform::make_directory_files);

  std::string day = plain_number(report.today);
  if (!report.clock_fault.empty()) {
    std::fprintf(stderr, "brimvale: clock fault: %s. No daily update was run.\n",
                 report.clock_fault.c_str());
    return 1;
  }
  if (member) {
    if (receipt.market_days == 0)
      std::printf("Market day %s: no new day from the coordinator %s; the market stays as it is.\n",
                  day.c_str(), league->coordinator.text().c_str());
    else
      std::printf("Market day %s: %d day(s) from the coordinator applied.\n", day.c_str(),
                  receipt.market_days);
  } else if (!report.ran) {
    std::printf("Market day %s: the market is already up to date.\n", day.c_str());
  } else {
    std::printf(
        "Market day %s: %d day(s) of price moves, %zu news item(s), %d option position(s) "
        "settled, %d margin call(s).\n",
        day.c_str(), report.days_moved, report.news.size(), report.settled, report.margin_calls);
  }
  if (league && !league->destinations().empty()) send_league_files(machine, *league);
  return bulletins_written ? 0 : 1;
}

int run_daily_command(const std::string& dir, platform::Clock& clock,
                      platform::RandomSource& random) {
  auto files = platform::make_directory_files(dir);
  // The routines' draws from a source of their own, the market's from random.
  auto draws = platform::make_random_source();
  platform::Machine machine{.market_dir = dir,
                            .files = files.get(),
                            .clock = &clock,
                            .random = draws.get(),
                            .market_random = &random};
  return run_daily_command(machine);
}

}  // namespace bv::host
