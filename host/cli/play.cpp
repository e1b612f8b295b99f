#include "host/cli/play.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "host/cli/init.h"
#include "host/cli/market_folder.h"
#include "host/cli/runtime.h"
#include "host/line/local_terminal.h"
#include "host/line/text.h"
#include "host/session/session.h"
#include "store/market_access.h"

namespace bv::host {
namespace {

// The player's name, asked on the terminal before the session takes it over; Enter
// (or the end of input) keeps the sysop's.
std::string ask_player_name(const std::string& sysop_name) {
  std::printf("Your name as a trader (Enter for %s): ", sysop_name.c_str());
  std::fflush(stdout);
  std::string typed;
  if (!std::getline(std::cin, typed)) std::printf("\n");
  typed = trim_white(strip_controls(typed));
  return typed.empty() ? sysop_name : typed;
}

}  // namespace

int run_play_command(platform::Machine& machine, std::string name) {
  const std::string& dir = machine.market_dir;
  ensure_dir(dir);
  if (!market_exists(dir)) {
    store::MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    if (!market_exists(dir))
      init_market(dir, two_digit_year(*machine.clock), false, first_market_day(*machine.clock));
    access.release();
  }
  Settings settings = settings_of(*machine.files);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("local play needs a terminal (run it in a terminal window)");
  if (name.empty()) name = settings.player_name;
  const bool ask = name.empty();
  if (ask) name = ask_player_name(settings.sysop_name);
  SessionOptions opt;
  opt.market_dir = dir;
  opt.settings = settings;
  opt.local_mode = true;
  opt.door = caller_without_drop_file(name, settings.local_minutes, true, 0, settings.bbs_name);
  // The name as the door keeps it (cleaned and cut) is written down, so that the
  // question comes once and the next start finds the same trader. Play goes on
  // without it when the settings file cannot take it.
  if (ask) {
    try {
      save_setting(*machine.files, "PLAYER_NAME", opt.door.full_name);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brimvale: your name is not kept for the next start: %s\n", e.what());
    }
  }
  int status = 0;
  std::string why;
  {
    LocalTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    machine.console = &terminal;
    Session session(opt, nullptr, machine);
    status = session.run();
    why = session.end_reason();
    machine.console = nullptr;
  }
  if (!why.empty()) std::printf("%s\n", why.c_str());
  return status;
}

}  // namespace bv::host
