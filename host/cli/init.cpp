#include "host/cli/init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bvsubs/data/calendar.h"
#include "host/cli/market_folder.h"
#include "host/cli/runtime.h"
#include "platform/files.h"
#include "store/market_access.h"
#include "store/market_lock.h"

namespace bv::host {

int two_digit_year(platform::Clock& clock) {
  std::string d = clock.date();
  return std::stoi(d.substr(d.size() - 2));
}

float first_market_day(platform::Clock& clock) {
  const std::string d = clock.date();
  return data::day_of_year(std::stof(d.substr(0, 2)), std::stof(d.substr(3, 2)),
                           static_cast<float>(two_digit_year(clock)));
}

void ensure_dir(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error(dir + " is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0775) != 0)
    throw std::runtime_error("cannot create the market directory " + dir);
}

int run_init_command(platform::Machine& machine, bool force) {
  const std::string& dir = machine.market_dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    init_market_folder(dir, two_digit_year(*machine.clock), first_market_day(*machine.clock));
  } else {
    ensure_dir(dir);
    // A lock file made for this init goes again with a failed one.
    const bool had_lock = platform::find_case_insensitive(dir, store::kLockName).has_value();
    store::MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    try {
      init_market(dir, two_digit_year(*machine.clock), force, first_market_day(*machine.clock));
    } catch (...) {
      access.release();
      if (!had_lock) ::unlink((dir + "/" + store::kLockName).c_str());
      throw;
    }
    access.release();
  }
  std::printf("A new market is ready in %s.\n", dir.c_str());
  return 0;
}

}  // namespace bv::host
