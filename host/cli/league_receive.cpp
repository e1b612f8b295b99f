// `brimvale league receive`: every league file of the inbound taken in order, each
// applied as one piece of work under the market lock, then removed; every other set
// aside with a line in the system log saying why.
//
// Rules:
// 1. A file is applied, and its day recorded, in one transaction: a receive killed
//    at any point leaves the market before that day or after it, never between.
// 2. A file leaves the inbound only once its transaction has committed; one killed
//    before that is taken again by the next receive. One killed after it but before
//    the removal is found again, seen to be what the board already holds, and
//    removed: nothing changes twice.
// 3. The coordinator's days are applied in their order, each only on the day it
//    follows; standings after them, in the order they were sent.
#include <algorithm>
#include <cstdio>
#include <variant>

#include "bvsubs/library.h"
#include "host/cli/league.h"
#include "host/cli/runtime.h"
#include "host/league/league_mail.h"
#include "host/league/league_market.h"
#include "host/league/league_standings.h"
#include "host/market/check.h"
#include "host/market/offline_library.h"
#include "host/market/system_log.h"
#include "store/market_access.h"

namespace bv::host {

using league::Config;
using league::Kind;
using league::LeagueFile;

namespace {

struct Incoming {
  std::string name;
  std::string bytes;
  LeagueFile file;
};

// The order rule 3 gives.
bool taken_before(const Incoming& a, const Incoming& b) {
  auto rank = [](Kind k) { return k == Kind::MarketDay ? 0 : k == Kind::LeagueStandings ? 1 : 2; };
  if (rank(a.file.kind) != rank(b.file.kind)) return rank(a.file.kind) < rank(b.file.kind);
  if (a.file.kind == Kind::MarketDay) return a.file.day < b.file.day;
  return a.file.sequence < b.file.sequence;
}

// A name from the inbound as the log and the sysop's terminal may show it: any byte
// that is not printable ASCII becomes '?'.
std::string shown(std::string name) {
  for (char& c : name)
    if (c < 0x20 || c > 0x7E) c = '?';
  return name;
}

// Whether the file name holds exactly bytes.
bool holds(platform::FileSystem& files, const std::string& name, const std::string& bytes) {
  const auto size = files.file_size(name);
  return size && *size == bytes.size() && files.read_file(name) == bytes;
}

// Why a board of this role takes no file of this kind, if it does not.
std::string kind_refusal(const Config& c, Kind kind) {
  if (c.is_coordinator() ? kind == Kind::BoardStandings : kind != Kind::BoardStandings) return "";
  return "a kind of file this board does not take";
}

class Receiver {
 public:
  Receiver(platform::Machine& machine, const Config& config) : machine_(machine), c_(config) {}

  LeagueReceipt run() {
    std::vector<Incoming> incoming;
    std::vector<std::pair<std::string, std::string>> refused;  // name, reason
    for (const std::string& name : league::inbound_league_names(c_)) {
      auto read = league::read_inbound(c_, name);
      if (auto* r = std::get_if<league::Refused>(&read)) {
        refused.emplace_back(name, r->reason);
        continue;
      }
      std::string bytes = std::move(std::get<std::string>(read));
      league::Opened opened = league::open_file(
          bytes, [this](const league::Address& a) { return c_.sender_key(a); }, c_.league);
      if (!opened.file) {
        refused.emplace_back(name, opened.refusal);
        continue;
      }
      if (std::string why = kind_refusal(c_, opened.file->kind); !why.empty()) {
        refused.emplace_back(name, why);
        continue;
      }
      incoming.push_back({name, std::move(bytes), std::move(*opened.file)});
    }
    if (!refused.empty()) {
      work([&](Library& lib) {
        for (const auto& [name, reason] : refused)
          log_line(lib, "League: " + shown(name) + " " + reason);
        return std::string();
      });
      for (const auto& [name, reason] : refused) put_aside(name, reason);
    }
    std::stable_sort(incoming.begin(), incoming.end(), taken_before);
    for (const Incoming& in : incoming) take(in);
    return receipt_;
  }

 private:
  platform::Machine& machine_;
  const Config& c_;
  LeagueReceipt receipt_;

  // One piece of work under the market lock; the step returns why it refused the
  // file (logged, the rest of its work kept), or nothing.
  template <typename Step>
  std::string work(Step step, platform::Clock* clock = nullptr) {
    store::MarketAccess access(machine_);
    access.open(waiting_for_nodes);
    std::string refusal;
    try {
      require_usable_market(*machine_.files, machine_.market_dir);
      OfflineLibrary offline(access.files(), clock != nullptr ? *clock : *machine_.clock,
                             *machine_.random);
      Library& lib = offline.lib();
      lib.XDAT();
      refusal = step(lib);
      lib.channels().close_all();
    } catch (...) {
      access.abandon();
      throw;
    }
    access.close();
    return refusal;
  }

  void take(const Incoming& in) {
    bool had = false;
    // A market day is applied on its own date (league_market.h).
    league::MarketDayClock day_clock(*machine_.clock, in.file);
    const bool on_its_day = in.file.kind == Kind::MarketDay;
    const std::string refusal = work(
        [&](Library& lib) {
          const std::uint32_t applied = league::coordinator_day(lib);
          // The day standings are judged against: the coordinator's market, or the
          // coordinator's day a member has.
          const float day =
              c_.is_coordinator() ? league::last_update_day(lib) : static_cast<float>(applied);
          platform::FileSystem& files = lib.channels().files();
          // The very file taken before (a receive stopped between its commit and the
          // file's removal): nothing to do but remove it.
          had = in.file.kind == Kind::MarketDay
                    ? league::holds_market_day(lib, in.file)
                    : holds(files, league::stored_standings_name(c_, in.file.sender), in.bytes);
          if (had) {
            log_line(lib, "League: " + in.name + " taken already; removed");
            return std::string();
          }
          std::string why;
          if (in.file.kind == Kind::MarketDay) {
            why = league::market_day_order(in.file, applied);
            if (why.empty()) why = league::apply_market_day(lib, in.file).refusal;
          } else {
            why = league::standings_order(files, c_, in.file, day);
            if (why.empty() && !league::parse_standings(in.file.body)) why = "damaged standings";
            if (why.empty()) {
              files.write_file(league::stored_standings_name(c_, in.file.sender), in.bytes);
              log_line(lib, "League: standings of " + in.file.sender.text() + " taken");
            }
          }
          if (!why.empty()) log_line(lib, "League: " + in.name + " " + why);
          return why;
        },
        on_its_day ? &day_clock : nullptr);
    if (!refusal.empty()) {
      put_aside(in.name, refusal);
      return;
    }
    league::remove_inbound(c_, in.name);
    if (had) return;
    ++(in.file.kind == Kind::MarketDay ? receipt_.market_days : receipt_.standings);
  }

  void put_aside(const std::string& name, const std::string& reason) {
    const std::string kept = league::set_aside(c_, name);
    std::fprintf(stderr, "brimvale: league file %s set aside as %s/%s: %s\n", shown(name).c_str(),
                 league::bad_folder(c_).c_str(), kept.c_str(), reason.c_str());
    ++receipt_.set_aside;
  }
};

}  // namespace

LeagueReceipt receive_league_files(platform::Machine& machine, const Config& config) {
  return Receiver(machine, config).run();
}

}  // namespace bv::host
