#include "host/cli/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/printer.h"
#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "host/cli/bulletin.h"
#include "host/cli/check.h"
#include "host/cli/daily.h"
#include "host/cli/door.h"
#include "host/cli/passwd_command.h"
#include "host/cli/runtime.h"
#include "host/line/caller_line.h"
#include "host/line/local_terminal.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/check.h"
#include "host/market/daily.h"
#include "host/market/default_market.h"
#include "host/market/system_log.h"
#include "host/session/session.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "store/market_access.h"
#include "store/market_lock.h"

namespace bv::host {

namespace {

int two_digit_year(platform::Clock& clock) {
  std::string d = clock.date();
  return std::stoi(d.substr(d.size() - 2));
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

void waiting_for_nodes() {
  std::fprintf(stderr, "brimvale: waiting for the other nodes...\n");
}

int cmd_init(platform::Machine& machine, bool force) {
  const std::string& dir = machine.market_dir();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    init_market_folder(dir, two_digit_year(machine.clock()));
  } else {
    ensure_dir(dir);
    // A lock file made for this init goes again with a failed one.
    const bool had_lock = platform::find_case_insensitive(dir, platform::kLockName).has_value();
    MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    try {
      init_market(dir, two_digit_year(machine.clock()), force);
    } catch (...) {
      access.release();
      if (!had_lock) ::unlink((dir + "/" + platform::kLockName).c_str());
      throw;
    }
    access.release();
  }
  std::printf("A new market is ready in %s.\n", dir.c_str());
  return 0;
}

int cmd_play(platform::Machine& machine, std::string name) {
  const std::string& dir = machine.market_dir();
  ensure_dir(dir);
  if (!market_exists(dir)) {
    MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    if (!market_exists(dir)) init_market(dir, two_digit_year(machine.clock()), false);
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

int cmd_log(platform::Machine& machine) {
  MarketAccess access(machine);
  access.hold(waiting_for_nodes);
  platform::FileSystem& files = machine.files();
  if (!files.exists(data::kLogFile))
    throw std::runtime_error("no system log in " + machine.market_dir());
  data::RecordChannel log;
  log.open(files, data::kLogFile, data::kLogLength);
  for_each_log_line(log, [](const std::string& line) {
    std::printf("%s\n", terminal::shown_text(line).c_str());
  });
  return 0;
}

}  // namespace

int run_main(int argc, char** argv) {
  CLI::App app{"Brimvale Rally: a stock-market game door for bulletin board systems"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("brimvale ") + BRIMVALE_VERSION);
  std::string dir = ".";
  bool force = false;
  std::string name;

  auto* init = app.add_subcommand("init", "create a new market in a directory");
  init->add_option("--dir", dir, "market directory")->capture_default_str();
  init->add_flag("--force", force, "replace an existing market");

  auto* play = app.add_subcommand("play", "play the door locally in this terminal");
  play->add_option("--dir", dir, "market directory (a new market is made there when none is)")
      ->capture_default_str();
  play->add_option("--name", name, "the trader's full name (default: the sysop's)");

  DoorOptions door;
  auto* door_cmd = app.add_subcommand("door", "run as a BBS door for the caller of a drop file");
  door_cmd
      ->add_option("--dropfile", door.dropfile,
                   "PCBOARD.SYS, DOOR32.SYS or DOOR.SYS (or its folder)")
      ->required();
  door_cmd->add_option("--dir", door.dir, "market directory")->capture_default_str();
  door_cmd->add_option("--io", door.io,
                       "the caller's line: stdio, socket:FD or tty:DEVICE "
                       "(default: from the drop file)");
  door_cmd->add_flag("--local-display", door.local_display, "show the session on this terminal");
  door_cmd->add_flag("--utf8", door.utf8, "send UTF-8 instead of the PC character set");

  ServerOptions server;
  auto* serve = app.add_subcommand("serve", "a telnet server: every connection is a caller");
  serve->add_option("--dir", server.dir, "market directory")->capture_default_str();
  serve->add_option("--port", server.port, "TCP port (0: any free port, printed at the start)")
      ->capture_default_str();
  serve->add_option("--bind", server.bind, "IPv4 address to listen on")->capture_default_str();
  serve->add_option("--nodes", server.nodes, "callers at once")->capture_default_str();
  serve->add_flag("--utf8", server.utf8, "send UTF-8 instead of the PC character set");

  bool passwd_sysop = false;
  auto* passwd = app.add_subcommand("passwd", "set a password of the telnet server's logins");
  passwd->add_option("--dir", dir, "market directory")->capture_default_str();
  passwd->add_flag("--sysop", passwd_sysop, "the sysop's: the one login that gets the editor");
  passwd->add_option("--name", name, "a caller's (a new one when he has forgotten his)");

  auto* daily =
      app.add_subcommand("daily", "run the daily market update now (a board's nightly event)");
  daily->add_option("--dir", dir, "market directory")->capture_default_str();

  auto* check = app.add_subcommand("check", "verify a market; exit status 0 only when clean");
  check->add_option("--dir", dir, "market directory")->capture_default_str();

  auto* log = app.add_subcommand("log", "print the system log");
  log->add_option("--dir", dir, "market directory")->capture_default_str();

  std::string out;
  auto* bulletin = app.add_subcommand("bulletin", "write the board's bulletins and market page");
  bulletin->add_option("--dir", dir, "market directory")->capture_default_str();
  bulletin->add_option("--out", out, "folder for the files (default: the market directory)");

  // A word where a command belongs that names none: said plainly, not as a missing one.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      std::fprintf(stderr, "brimvale: unknown command '%s' (brimvale --help lists them)\n",
                   argv[1]);
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  auto need_market = [](const std::string& d) {
    if (auto missing = missing_market(d)) throw std::runtime_error(*missing);
  };
  try {
    if (*daily || *check || *log || *bulletin || *passwd) need_market(dir);
    if (*serve) need_market(server.dir);
    if (*door_cmd) return run_door(door);
    if (*serve) return run_server(server);
    if (*passwd) return run_passwd_command(dir, passwd_sysop, name);
    // The machine's services, built once here for the command that runs.
    auto machine = door_machine(dir);
    if (*init) return cmd_init(*machine, force);
    if (*play) return cmd_play(*machine, name);
    if (*daily) return run_daily_command(*machine);
    if (*check) {
      MarketAccess access(*machine);
      access.hold(waiting_for_nodes);
      return run_check_command(*machine);
    }
    if (*log) return cmd_log(*machine);
    if (*bulletin) return run_bulletin_command(*machine, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
    return 1;
  }
  return 1;
}

}  // namespace bv::host
