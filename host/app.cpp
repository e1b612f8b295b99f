#include "host/app.h"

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
#include "host/caller_line.h"
#include "host/default_market.h"
#include "host/dropfile.h"
#include "host/local_terminal.h"
#include "host/session.h"
#include "host/settings.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace bv::host {

namespace {

// The clock the door runs on: BRIMVALE_CLOCK="MM-DD-YYYY hh:mm:ss" starts it at that
// instant (for tests and demonstrations), else the machine's local time.
std::unique_ptr<platform::Clock> door_clock() {
  const char* start = std::getenv("BRIMVALE_CLOCK");
  return platform::make_system_clock(start != nullptr ? start : "");
}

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

Settings settings_of(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  return load_settings(files->resolve(kSettingsFileName));
}

// The door information of a caller without a drop file (local play, the server),
// described as a local DOOR32.SYS would describe him.
DoorInfo caller_without_drop_file(const std::string& name, int minutes, bool graphics, int node,
                                  const std::string& bbs) {
  std::string text = "0\n-1\n38400\n" + bbs + "\n1\n" + name + "\n" + name + "\n100\n" +
                     std::to_string(minutes) + "\n" + (graphics ? "1" : "0") + "\n" +
                     std::to_string(node) + "\n";
  return parse_drop_file(DoorInfo::Kind::Door32Sys, text, "local caller");
}

int cmd_init(const std::string& dir, bool force) {
  ensure_dir(dir);
  auto clock = door_clock();
  init_market(dir, two_digit_year(*clock), force);
  std::printf("A new market is ready in %s.\n", dir.c_str());
  return 0;
}

int cmd_play(const std::string& dir, std::string name) {
  ensure_dir(dir);
  auto clock = door_clock();
  if (!market_exists(dir)) init_market(dir, two_digit_year(*clock), false);
  Settings settings = settings_of(dir);
  if (name.empty()) name = settings.sysop_name;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("local play needs a terminal (run it in a terminal window)");
  SessionOptions opt;
  opt.market_dir = dir;
  opt.settings = settings;
  opt.local_mode = true;
  opt.door = caller_without_drop_file(name, settings.local_minutes, true, 0, settings.bbs_name);
  LocalTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  Session session(opt, nullptr, &terminal, *clock);
  return session.run();
}

int cmd_log(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  if (!files->exists(data::kLogFile)) throw std::runtime_error("no system log in " + dir);
  data::RecordChannel log;
  log.open(*files, data::kLogFile, data::kLogLength);
  log.get(1);
  long count = static_cast<long>(log.num(data::SM_COUNT));
  long last = std::min(count, log.records());
  for (long r = 2; r <= last; ++r) {
    log.get(static_cast<float>(r));
    std::string line = log.text(data::SM_TEXT);
    line.erase(line.find_last_not_of(' ') + 1);
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int run_main(int argc, char** argv) {
  CLI::App app{"Brimvale Rally: a stock-market game door for bulletin board systems"};
  app.require_subcommand(1);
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

  auto* log = app.add_subcommand("log", "print the system log");
  log->add_option("--dir", dir, "market directory")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*init) return cmd_init(dir, force);
    if (*play) return cmd_play(dir, name);
    if (*log) return cmd_log(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
    return 1;
  }
  return 1;
}

}  // namespace bv::host
