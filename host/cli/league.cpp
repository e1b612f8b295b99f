/*
 * Joins a board to a league, records the other boards' keys, queues outgoing files and reports on
 * the league. The league's config file ties the commands together: init writes it, member edits
 * it, and send, receive and status refuse to run without it. Market data is read through an
 * offline library while the market is held, and copied out, so that sealing, queueing and printing
 * happen after the hold ends. A separate send state remembers, between runs, the last standings
 * number and the last market day queued for each board.
 */
#include "host/cli/league.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bvsubs/library.h"
#include "host/board/settings.h"
#include "host/cli/runtime.h"
#include "host/league/league_mail.h"
#include "host/league/league_market.h"
#include "host/league/league_standings.h"
#include "host/line/text.h"
#include "host/market/check.h"
#include "host/market/offline_library.h"
#include "store/market_access.h"

namespace bv::host {

using league::Address;
using league::Config;
using league::LeagueError;

namespace {

Address address_option(const std::string& text, const char* what) {
  auto a = league::parse_address(text);
  if (!a) throw LeagueError(std::string(what) + " \"" + text + "\" is not an address Z:N/N");
  return *a;
}

// An absolute folder for a setting: given, or name in the market directory; made
// when missing.
std::string folder_setting(const std::string& dir, const std::string& given, const char* name) {
  std::string path = given.empty() ? dir + "/" + name : given;
  // A folder that is there already is fine. Only the last part of the path is made, so its parent
  // must exist.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw LeagueError("cannot make the folder " + path);
  // The setting is stored absolute so that it means the same folder whatever directory a later
  // command is run from. realpath allocates the buffer it returns, which is freed once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) throw LeagueError("cannot find the folder " + path);
  std::string out = real;
  std::free(real);
  return out;
}

Config require_league(platform::Machine& machine) {
  auto config = league_of(machine);
  if (!config)
    throw LeagueError("the market in " + machine.market_dir +
                      " is in no league (\"brimvale league init\" makes one)");
  return *config;
}

}  // namespace

std::optional<Config> league_of(platform::Machine& machine) {
  return league::load_config(*machine.files);
}

int run_league_init(platform::Machine& machine, const LeagueInitOptions& o) {
  const std::string& dir = machine.market_dir;
  if (machine.files->exists(league::kConfigFile))
    throw LeagueError(dir + " is in a league already (" + league::kConfigFile + ")");
  if (!league::is_league_name(o.name))
    throw LeagueError("a league's name is 1 to 32 printable characters, no blank at either end");
  Config c;
  c.league = o.name;
  c.self = address_option(o.address, "--address");
  // With no coordinator named, the board names itself, and that is what makes it the coordinator.
  c.coordinator = o.coordinator.empty() ? c.self : address_option(o.coordinator, "--coordinator");
  c.outbound = folder_setting(dir, o.outbound, "outbound");
  c.inbound = folder_setting(dir, o.inbound, "inbound");
  league::SecretKey secret{};
  league::make_key_pair(c.key, secret);
  league::write_secret_key(dir, secret);
  std::string board = settings_of(*machine.files).bbs_name;
  // The name comes from the board's settings, which need not keep to the league's rules. It is cut
  // to the width first, and one that still does not pass is left blank rather than failing the
  // init. Blanks are trimmed last, since the cut can end on one.
  if (board.size() > league::kBoardNameWidth) board.resize(league::kBoardNameWidth);
  if (!league::is_board_name(board)) board.clear();
  c.boards.push_back({c.self, c.key, trim_blanks(board)});
  // Saved after every step that can refuse the options or fail on a folder or key: this file is
  // what marks the market as in a league, so an init that stops earlier does not block the next
  // one.
  league::save_config(*machine.files, c);
  std::printf("League \"%s\": this board is %s, %s.\n", c.league.c_str(), c.self.text().c_str(),
              c.is_coordinator()
                  ? "the coordinator"
                  : ("a member; the coordinator is " + c.coordinator.text()).c_str());
  std::printf("Outbound %s, inbound %s.\n", c.outbound.c_str(), c.inbound.c_str());
  std::printf("This board's public key: %s\n", league::hex(c.key.data(), c.key.size()).c_str());
  return 0;
}

int run_league_member(platform::Machine& machine, const LeagueMemberOptions& o) {
  Config c = require_league(machine);
  const Address a = address_option(o.address, "--address");
  auto key = league::parse_public_key(o.key);
  if (!key) throw LeagueError("--key: a public key is 64 hex digits, as league init prints it");
  // This board's entry was written by init with the public half of its own key pair; a key given
  // here would no longer match the secret one.
  if (a == c.self) throw LeagueError(a.text() + " is this board itself");
  if (!league::is_board_name(o.name))
    throw LeagueError("--name: a board's name is at most 20 printable characters");
  bool known = false;
  // An address already listed is updated in place, so running the command again adds no second
  // entry. The key is always replaced, the name only when one is given, so a board can be given a
  // new key without retyping its name.
  for (league::Board& b : c.boards) {
    if (!(b.address == a)) continue;
    b.key = *key;
    if (!o.name.empty()) b.name = o.name;
    known = true;
  }
  if (!known) c.boards.push_back({a, *key, o.name});
  league::save_config(*machine.files, c);
  std::printf("%s %s %s.\n", known ? "Updated" : "Added", a.text().c_str(),
              a == c.coordinator   ? "(the coordinator)"
              : c.is_coordinator() ? "(a member)"
                                   : "");
  return 0;
}

void send_league_files(platform::Machine& machine, const Config& c) {
  const std::string& dir = machine.market_dir;
  const league::SecretKey secret = league::read_secret_key(dir);
  league::SendState state = league::load_send_state(*machine.files);

  // What is sent is read in one hold of the market; the files are queued after.
  struct Out {
    Address to;
    league::LeagueFile file;
  };
  std::vector<Out> out;
  {
    store::MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    require_usable_market(*machine.files, dir);
    OfflineLibrary offline(*machine.files, *machine.clock, *machine.random);
    Library& lib = offline.lib();
    lib.XDAT();
    // The coordinator's day: its market's, or on a member the last it applied.
    const std::uint32_t day = c.is_coordinator()
                                  ? static_cast<std::uint32_t>(league::last_update_day(lib))
                                  : league::coordinator_day(lib);
    // The fields common to all files of this run; each file queued is this one or a copy with its
    // kind, sequence and body changed.
    league::LeagueFile base;
    base.sender = c.self;
    base.league = c.league;
    base.day = day;
    if (c.is_coordinator()) {
      base.kind = league::Kind::LeagueStandings;
      // One number for the run, shared by the copies for all destinations: after 7 the next run
      // sends 8 to each. The receiver takes standings in this order.
      base.sequence = ++state.standings_sent;
      base.body = league::standings_body(league::league_ranking(lib, c));
      const std::string market = day != 0 ? league::market_day_body(lib) : std::string();
      for (const Address& to : c.destinations()) {
        // A board not sent to before has no entry and gets 0 here.
        const std::uint32_t sent = state.day_sent[to.text()];
        // A market day goes to a board once, while standings go on every run. Day 0 means there is
        // no day to send.
        if (day != 0 && sent != day) {
          league::LeagueFile m = base;
          m.kind = league::Kind::MarketDay;
          // For a market day the sequence is the day this board was sent before, not a count. If
          // it was last sent 41 and the market is at 44, the file says day 44, sequence 41; a
          // second run on day 44 queues standings alone.
          m.sequence = sent;
          m.body = market;
          out.push_back({to, std::move(m)});
        }
        out.push_back({to, base});
      }
    } else {
      base.kind = league::Kind::BoardStandings;
      base.sequence = ++state.standings_sent;
      base.body = league::standings_body(league::board_standings(lib, c.self));
      out.push_back({c.coordinator, std::move(base)});
    }
    // The channels are closed while the market is still held, before another node can have it.
    lib.channels().close_all();
    access.release();
  }
  for (const Out& o : out) {
    const std::string name = league::travel_name(o.file);
    league::queue_file(c, dir, o.to, name, league::seal(o.file, secret));
    // Noted only after the file is queued, so that a day that could not be queued is not taken for
    // sent.
    if (o.file.kind == league::Kind::MarketDay) state.day_sent[o.to.text()] = o.file.day;
    std::printf("Queued %s for %s (%s, market day %u).\n", name.c_str(), o.to.text().c_str(),
                o.file.kind == league::Kind::MarketDay ? "the market day" : "standings",
                o.file.day);
  }
  // Written once, after the whole loop. If queueing throws, the stored state stays as it was, and
  // the next send starts from the same numbers and queues the same market days again.
  league::save_send_state(*machine.files, state);
}

int run_league_send(platform::Machine& machine) {
  const Config c = require_league(machine);
  // Returns before the send state is touched, so a league of one board uses up no standings
  // numbers.
  if (c.destinations().empty()) {
    std::printf("The league has no other board yet (brimvale league member adds one).\n");
    return 0;
  }
  send_league_files(machine, c);
  return 0;
}

int run_league_receive(platform::Machine& machine) {
  const Config c = require_league(machine);
  // A file found to have been taken before is removed but not counted, so three zeros do not prove
  // that the inbound was empty.
  const LeagueReceipt r = receive_league_files(machine, c);
  std::printf("%d market day(s) applied, %d standings taken, %d file(s) set aside.\n",
              r.market_days, r.standings, r.set_aside);
  return 0;
}

int run_league_status(platform::Machine& machine) {
  const Config c = require_league(machine);
  std::printf("League \"%s\": this board %s, %s.\n", c.league.c_str(), c.self.text().c_str(),
              c.is_coordinator() ? "the coordinator"
                                 : ("a member of coordinator " + c.coordinator.text()).c_str());
  // Copied out of the market so that the lock is not held while the report is printed.
  float day = 0;
  std::uint32_t from_coordinator = 0;
  {
    store::MarketAccess access(machine);
    access.hold(waiting_for_nodes);
    OfflineLibrary offline(*machine.files, *machine.clock, *machine.random);
    Library& lib = offline.lib();
    lib.XDAT();
    day = league::last_update_day(lib);
    from_coordinator = league::coordinator_day(lib);
    lib.channels().close_all();
    access.release();
  }
  std::printf("Market day %s.\n", plain_number(day).c_str());
  for (const league::Board& b : c.boards) {
    if (b.address == c.self) continue;
    std::string what = b.address == c.coordinator ? "coordinator" : "member";
    std::string last = "nothing received yet";
    if (auto held = league::stored_standings(*machine.files, c, b.address))
      last = "standings of market day " + std::to_string(held->day);
    // A member refuses the standings of single boards, so it has none to wait for from a fellow
    // member; the row says only that the board is known.
    if (!c.is_coordinator() && !(b.address == c.coordinator)) last = "listed";
    std::printf("  %-12s %-20s %-11s %s\n", b.address.text().c_str(), b.name.c_str(), what.c_str(),
                last.c_str());
  }
  if (!c.is_coordinator())
    std::printf("Last market day from the coordinator: %u.\n", from_coordinator);
  const std::string bad = league::bad_folder(c);
  int aside = 0;
  // A folder that does not exist counts as nothing set aside.
  if (auto files = platform::make_directory_files(bad); files->directory_exists())
    for (const std::string& name : files->list()) {
      std::printf("Set aside: %s/%s\n", bad.c_str(), name.c_str());
      ++aside;
    }
  if (aside == 0) std::printf("Nothing set aside.\n");
  return 0;
}

}  // namespace bv::host
