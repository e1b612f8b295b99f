#include "host/cli/play.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "host/board/settings.h"
#include "host/cli/init.h"
#include "host/cli/runtime.h"
#include "host/line/local_terminal.h"
#include "host/market/default_market.h"
#include "host/session/session.h"
#include "store/market_access.h"

namespace bv::host {

int run_play_command(platform::Machine& machine, std::string name) {
  const std::string& dir = machine.market_dir();
  ensure_dir(dir);
  if (!market_exists(dir)) {
    MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    if (!market_exists(dir))
      init_market(dir, two_digit_year(machine.clock()), false, first_market_day(machine.clock()));
    access.release();
  }
  Settings settings = settings_of(dir);
  if (name.empty()) name = settings.sysop_name;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("local play needs a terminal (run it in a terminal window)");
  SessionOptions opt;
  opt.market_dir = dir;
  opt.settings = settings;
  opt.local_mode = true;
  opt.door = caller_without_drop_file(name, settings.local_minutes, true, 0, settings.bbs_name);
  int status = 0;
  std::string why;
  {
    LocalTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    machine.set_console(&terminal);
    Session session(opt, nullptr, machine);
    status = session.run();
    why = session.end_reason();
    machine.set_console(nullptr);
  }
  if (!why.empty()) std::printf("%s\n", why.c_str());
  return status;
}

}  // namespace bv::host
