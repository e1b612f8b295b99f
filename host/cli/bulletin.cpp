/*
 * Gathers the bulletin's data from the market while holding its lock, gives the lock back, and
 * then writes the files from that data alone. Faults leave as exceptions, which run_main prints.
 */
#include "host/cli/bulletin.h"

#include <cstdio>
#include <stdexcept>

#include "bvsubs/library.h"
#include "host/board/settings.h"
#include "host/cli/league.h"
#include "host/cli/runtime.h"
#include "host/league/league_standings.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/check.h"
#include "host/market/offline_library.h"
#include "platform/files.h"
#include "store/market_access.h"

namespace bv::host {

int run_bulletin_command(platform::Machine& machine, const std::string& out) {
  const std::string& dir = machine.market_dir;
  if (auto missing = missing_market(dir)) throw std::runtime_error(*missing);
  const std::string folder = out.empty() ? dir : out;
  // Read before the lock is taken, so a faulty settings file ends the command without making any
  // node wait.
  const Settings settings = settings_of(*machine.files);
  platform::Clock& clock = *machine.clock;

  // The whole market is read under the lock, as check and log read it; the files
  // are written once it is given back.
  store::MarketAccess access(machine);
  access.hold(waiting_for_nodes);
  require_usable_market(*machine.files, dir);
  // Works on the machine's own files, not on access.files() as the daily update does, because this
  // command changes nothing in the market.
  OfflineLibrary offline(*machine.files, clock, *machine.random);
  Library& lib = offline.lib();
  lib.XDAT();
  Bulletin b = read_bulletin(lib, clock, settings);
  // A board in no league leaves b.league as read_bulletin set it.
  if (auto league = league_of(machine)) b.league = league::bulletin_league(lib, *league);
  // The channels must be closed before the release, so that no market file is still open here when
  // another node starts to work.
  lib.channels().close_all();
  access.release();

  write_bulletins(b, *platform::make_directory_files(folder), folder);
  std::printf("Market day %s: %s, %s and %s written in %s.\n", plain_number(b.market_day).c_str(),
              kBulletinScreenFile, kBulletinTextFile, kBulletinPageFile, folder.c_str());
  return 0;
}

}  // namespace bv::host
