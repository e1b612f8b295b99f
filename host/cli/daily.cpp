#include "host/cli/daily.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "bvsubs/library.h"
#include "host/cli/runtime.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/check.h"
#include "host/market/daily.h"
#include "host/market/offline_library.h"
#include "store/market_access.h"

namespace bv::host {

int run_daily_command(platform::Machine& machine) {
  const std::string& dir = machine.market_dir;
  if (auto missing = missing_market(dir)) throw std::runtime_error(*missing);
  // The update is one all-or-nothing piece of work under the market lock, like a
  // node's command.
  DailyBulletins bulletins(*machine.files, dir);
  MarketAccess access(machine);
  access.open(waiting_for_nodes);
  require_usable_market(*machine.files, dir);
  platform::Clock& clock = *machine.clock;
  OfflineLibrary offline(access.files(), clock, *machine.random);
  Library& lib = offline.lib();
  lib.XDAT();
  DailyReport report;
  try {
    report = run_daily_update(lib, *machine.market_random);
  } catch (...) {
    lib.channels().close_all();
    access.abandon();
    throw;
  }
  bulletins.read(lib, clock);
  lib.channels().close_all();
  access.close();
  const bool bulletins_written = bulletins.write();

  std::string day = plain_number(report.today);
  if (!report.clock_fault.empty()) {
    std::fprintf(stderr, "brimvale: clock fault: %s. No daily update was run.\n",
                 report.clock_fault.c_str());
    return 1;
  }
  if (!report.ran) {
    std::printf("Market day %s: the market is already up to date.\n", day.c_str());
  } else {
    std::printf(
        "Market day %s: %d day(s) of price moves, %zu news item(s), %d option position(s) "
        "settled, %d margin call(s).\n",
        day.c_str(), report.days_moved, report.news.size(), report.settled, report.margin_calls);
  }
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
