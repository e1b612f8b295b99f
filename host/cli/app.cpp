#include "host/cli/app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "host/cli/bulletin.h"
#include "host/cli/check.h"
#include "host/cli/daily.h"
#include "host/cli/door.h"
#include "host/cli/init.h"
#include "host/cli/league.h"
#include "host/cli/log.h"
#include "host/cli/passwd.h"
#include "host/cli/play.h"
#include "host/cli/runtime.h"
#include "host/cli/serve.h"
#include "store/market_access.h"

namespace bv::host {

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
  play->add_option(
      "--name", name,
      "the trader's full name (default: PLAYER_NAME of the settings, asked at the first start)");

  DoorOptions door;
  auto* door_cmd = app.add_subcommand("door", "run as a BBS door for the caller of a drop file");
  door_cmd
      ->add_option("--dropfile", door.dropfile,
                   "the board's drop file: DOOR32.SYS, DOOR.SYS, PCBOARD.SYS, CHAIN.TXT or "
                   "DORINFOx.DEF (or the node's folder holding it)")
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

  auto* league = app.add_subcommand("league", "play one market with other boards over their mail");
  league->require_subcommand(1);
  LeagueInitOptions league_init;
  auto* l_init =
      league->add_subcommand("init", "put this board in a league, with a key of its own");
  l_init->add_option("--dir", dir, "market directory")->capture_default_str();
  l_init->add_option("--name", league_init.name, "the league's name")->required();
  l_init->add_option("--address", league_init.address, "this board's address, Z:N/N")->required();
  l_init->add_option("--coordinator", league_init.coordinator,
                     "the coordinator's address (default: this board is the coordinator)");
  l_init->add_option("--outbound", league_init.outbound,
                     "the mailer's outbound for this zone (default: DIR/outbound)");
  l_init->add_option("--inbound", league_init.inbound,
                     "the mailer's inbound (default: DIR/inbound)");
  LeagueMemberOptions league_member;
  auto* l_member = league->add_subcommand("member", "add a board of the league and its key");
  l_member->add_option("--dir", dir, "market directory")->capture_default_str();
  l_member->add_option("--address", league_member.address, "the board's address, Z:N/N")
      ->required();
  l_member->add_option("--key", league_member.key, "the board's public key")->required();
  l_member->add_option("--name", league_member.name, "the board's name in the league's tables");
  auto* l_send = league->add_subcommand("send", "queue what this board owes the league");
  l_send->add_option("--dir", dir, "market directory")->capture_default_str();
  auto* l_receive = league->add_subcommand("receive", "take the league's files from the inbound");
  l_receive->add_option("--dir", dir, "market directory")->capture_default_str();
  auto* l_status = league->add_subcommand("status", "the league's boards and what came in");
  l_status->add_option("--dir", dir, "market directory")->capture_default_str();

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
    if (*daily || *check || *log || *bulletin || *passwd || *league) need_market(dir);
    if (*serve) need_market(server.dir);
    if (*door_cmd) return run_door(door);
    if (*serve) return run_server(server);
    if (*passwd) return run_passwd_command(dir, passwd_sysop, name);
    // The machine's services, built once here for the command that runs.
    auto machine = door_machine(dir);
    if (*init) return run_init_command(*machine, force);
    if (*play) return run_play_command(*machine, name);
    if (*daily) return run_daily_command(*machine);
    if (*check) {
      store::MarketAccess access(*machine);
      access.hold(waiting_for_nodes);
      return run_check_command(*machine);
    }
    if (*log) return run_log_command(*machine);
    if (*bulletin) return run_bulletin_command(*machine, out);
    if (*l_init) return run_league_init(*machine, league_init);
    if (*l_member) return run_league_member(*machine, league_member);
    if (*l_send) return run_league_send(*machine);
    if (*l_receive) return run_league_receive(*machine);
    if (*l_status) return run_league_status(*machine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
    return 1;
  }
  return 1;
}

}  // namespace bv::host
