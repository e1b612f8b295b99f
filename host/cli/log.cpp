#include "host/cli/log.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/printer.h"
#include "host/cli/runtime.h"
#include "host/market/system_log.h"
#include "store/market_access.h"

namespace bv::host {

int run_log_command(platform::Machine& machine) {
  store::MarketAccess access(machine);
  access.hold(waiting_for_nodes);
  platform::FileSystem& files = *machine.files;
  if (!files.exists(data::kLogFile))
    throw std::runtime_error("no system log in " + machine.market_dir);
  data::RecordChannel log;
  log.open(files, data::kLogFile, data::kLogLength);
  for_each_log_line(log, [](const std::string& line) {
    std::printf("%s\n", terminal::shown_text(line).c_str());
  });
  return 0;
}

}  // namespace bv::host
