#include "bench/commit_bench.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef BRIMVALE_WITH_SQLITE
#include <sqlite3.h>
#endif

#include "bench/bench_util.h"
#include "bench/door_session.h"
#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "host/cli/market_folder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "store/market_access.h"

namespace bv::bench {

namespace {

using Clock = std::chrono::steady_clock;

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Runs one update after another, each given its number, and keeps the median.
template <typename Update>
void time_updates(benchmark::State& st, double& median_seconds, Update update) {
  std::vector<double> times;
  std::uint8_t n = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    update(++n);
    auto t1 = Clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    st.SetIterationTime(times.back());
  }
  median_seconds = median(times);
}

struct Target {
  const char* file;
  std::size_t length;
  long record;
};
// A trade's three records: the trader's, a holding and the issue's.
const Target kTradeRecords[] = {{data::kTraderFile, data::kTraderLength, 2},
                                {data::kOwnerFile, data::kOwnerLength, 2},
                                {data::kStockFile, data::kStockLength, 2}};

// Commands that change the last byte of records, committed as a door commits them.
void door_commit(benchmark::State& st, std::string base, int files, CommitFigures* figures,
                 std::string name) {
  TempDir dir(base, "brimvale-commit");
  host::init_market(dir.path(), 26, false);
  auto clock = platform::make_system_clock();
  auto disk = platform::make_directory_files(dir.path());
  auto random = platform::make_random_source();
  platform::Machine machine{
      .market_dir = dir.path(), .files = disk.get(), .clock = clock.get(), .random = random.get()};
  store::MarketAccess access(machine);
  std::vector<std::unique_ptr<platform::RecordFile>> open;
  for (int i = 0; i < files; ++i)
    open.push_back(access.files().open_random(kTradeRecords[i].file, kTradeRecords[i].length));
  std::vector<std::uint8_t> bytes(data::kStockLength);
  time_updates(st, figures->seconds[name], [&](std::uint8_t n) {
    access.open();
    for (int i = 0; i < files; ++i) {
      open[i]->read(kTradeRecords[i].record, bytes.data());
      bytes[kTradeRecords[i].length - 1] = n;
      open[i]->write(kTradeRecords[i].record, bytes.data());
    }
    access.close();
  });
}

#ifdef BRIMVALE_WITH_SQLITE
void must(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db));
}

// The same three-record update in one SQLite transaction: three tables of records of
// the market's lengths, a row of each rewritten by its key.
void sqlite_commit(benchmark::State& st, std::string base, std::string mode, CommitFigures* figures,
                   std::string name) {
  TempDir dir(base, "brimvale-commit");
  sqlite3* db = nullptr;
  must(sqlite3_open((dir.path() + "/market.db").c_str(), &db), db, "open");
  auto exec = [&](const std::string& sql) {
    must(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  };
  exec("PRAGMA journal_mode=" + mode);
  exec("PRAGMA synchronous=FULL");
  const char* tables[] = {"traders", "owners", "stocks"};
  exec("BEGIN");
  for (int t = 0; t < 3; ++t) {
    exec(std::string("CREATE TABLE ") + tables[t] + " (id INTEGER PRIMARY KEY, rec BLOB)");
    for (int r = 1; r <= 100; ++r)
      exec(std::string("INSERT INTO ") + tables[t] + " VALUES (" + std::to_string(r) +
           ", zeroblob(" + std::to_string(kTradeRecords[t].length) + "))");
  }
  exec("COMMIT");
  sqlite3_stmt* update[3];
  for (int t = 0; t < 3; ++t)
    must(sqlite3_prepare_v2(
             db, (std::string("UPDATE ") + tables[t] + " SET rec = ? WHERE id = 2").c_str(), -1,
             &update[t], nullptr),
         db, "prepare");
  std::vector<std::uint8_t> bytes(data::kStockLength);
  time_updates(st, figures->seconds[name], [&](std::uint8_t n) {
    exec("BEGIN");
    for (int t = 0; t < 3; ++t) {
      bytes[kTradeRecords[t].length - 1] = n;
      sqlite3_bind_blob(update[t], 1, bytes.data(), static_cast<int>(kTradeRecords[t].length),
                        SQLITE_STATIC);
      must(sqlite3_step(update[t]), db, "update");
      sqlite3_reset(update[t]);
    }
    exec("COMMIT");
  });
  for (sqlite3_stmt* s : update) sqlite3_finalize(s);
  sqlite3_close(db);
}
#endif

void add(CommitFigures& figures, const std::string& name, const std::string& note) {
  figures.order.push_back(name);
  figures.notes[name] = note;
}

}  // namespace

void register_commit_benchmarks(const std::string& base, const std::string& tmpfs, double min_time,
                                CommitFigures& figures) {
  struct Place {
    std::string name, dir;
  };
  std::vector<Place> places = {{"disk", base}};
  if (!tmpfs.empty()) places.push_back({"tmpfs", tmpfs});
  for (const Place& p : places) {
    for (int files : {1, 3}) {
      const std::string name =
          "commit " + std::string(files == 1 ? "1 record" : "3 records") + " (" + p.name + ")";
      add(figures, name,
          files == 1 ? "a command changing one trader record: lock, journal, commit, lock back"
                     : "a trade's three records (trader, holding, issue) in three files");
      benchmark::RegisterBenchmark(name.c_str(), door_commit, p.dir, files, &figures, name)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(min_time);
    }
  }
#ifdef BRIMVALE_WITH_SQLITE
  for (const char* mode : {"DELETE", "WAL"}) {
    const std::string name = std::string("SQLite ") + mode + "/FULL 3 records (disk)";
    add(figures, name, "the same three-record update in one SQLite transaction");
    benchmark::RegisterBenchmark(name.c_str(), sqlite_commit, base, std::string(mode), &figures,
                                 name)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(min_time);
  }
#else
  (void)base;
#endif
}

void print_commit_summary(const CommitFigures& figures) {
  auto get = [&](const std::string& name) {
    auto it = figures.seconds.find(name);
    return it == figures.seconds.end() ? 0.0 : it->second;
  };
  const double del = get("SQLite DELETE/FULL 3 records (disk)");
  const double wal = get("SQLite WAL/FULL 3 records (disk)");
  std::printf("\ndurable commits (medians; each beside SQLite's same update on the same disk)\n");
  std::printf("%-36s %12s %16s %14s\n", "commit", "time", "x DELETE/FULL", "x WAL/FULL");
  for (const std::string& name : figures.order) {
    const double s = get(name);
    if (s <= 0) continue;
    char a[16] = "-", b[16] = "-";
    if (del > 0) std::snprintf(a, sizeof a, "%.2f", s / del);
    if (wal > 0) std::snprintf(b, sizeof b, "%.2f", s / wal);
    std::printf("%-36s %12s %16s %14s\n", name.c_str(), figure(s).c_str(), a, b);
    std::printf("%-36s   %s\n", "", figures.notes.at(name).c_str());
  }
}

// ---- many nodes ----

namespace {

void nodes_run(benchmark::State& st, std::string binary, std::string place_name, std::string base,
               int nodes, int trades_each, std::vector<NodesFigure>* figures) {
  NodesFigure f;
  f.place = place_name;
  f.nodes = nodes;
  for (auto _ : st) {
    TempDir dir(base, "brimvale-commit");
    host::init_market(dir.path(), 26, false);
    std::vector<std::string> script;
    for (int t = 0; t < trades_each; ++t) script.push_back(t % 3 == 2 ? "S;AMR;5" : "B;AMR;10");
    DoorsAtOnce run = run_doors_at_once(binary, dir.path(), nodes, script, "12-22-2026 09:30:00");
    if (!run.ok) {
      f.error = run.error;
      st.SkipWithError(run.error.c_str());
      break;
    }
    f.trades = nodes * trades_each;
    f.seconds = run.seconds;
    f.p50 = quantile(run.command_seconds, 0.5);
    f.p99 = quantile(run.command_seconds, 0.99);
    f.worst = quantile(run.command_seconds, 1.0);
    st.SetIterationTime(run.seconds);
    // The books: each node's shares, the outstanding count against the
    // holdings, and the check of the whole market.
    int buys = 0, sells = 0;
    for (const std::string& c : script) (c[0] == 'B' ? buys : sells)++;
    f.books_exact = market_books_hold(binary, dir.path(), nodes,
                                      static_cast<float>(buys * 10 - sells * 5), &f.error);
  }
  st.counters["trades_per_s"] = f.seconds > 0 ? f.trades / f.seconds : 0;
  st.counters["p99_ms"] = f.p99 * 1e3;
  figures->push_back(f);
}

}  // namespace

void register_nodes_benchmarks(const std::string& binary, const std::vector<std::string>& places,
                               const std::vector<int>& nodes, int trades_each,
                               std::vector<NodesFigure>& figures) {
  for (const std::string& base : places) {
    const std::string place = base.rfind("/dev/shm", 0) == 0 ? "tmpfs" : "disk";
    for (int n : nodes)
      benchmark::RegisterBenchmark(("nodes/" + place + "/" + std::to_string(n)).c_str(), nodes_run,
                                   binary, place, base, n, trades_each, &figures)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
}

void print_nodes_summary(const std::vector<NodesFigure>& figures) {
  if (figures.empty()) return;
  std::printf(
      "\nmany nodes: doors logged in together, each making its trades (two purchases and a "
      "sale, over and over) and quitting\n(a trade's time runs from its line sent to its "
      "confirmation: the lock wait, the work, the commit and the output)\n");
  std::printf("%-6s %6s %7s %10s %12s %10s %10s %10s  %s\n", "place", "nodes", "trades", "time",
              "trades/s", "p50", "p99", "worst", "books");
  for (const NodesFigure& f : figures) {
    if (!f.error.empty() && f.trades == 0) {
      std::printf("%-6s %6d  failed: %s\n", f.place.c_str(), f.nodes, f.error.c_str());
      continue;
    }
    std::printf("%-6s %6d %7d %10s %12.0f %10s %10s %10s  %s\n", f.place.c_str(), f.nodes, f.trades,
                figure(f.seconds).c_str(), f.seconds > 0 ? f.trades / f.seconds : 0.0,
                figure(f.p50).c_str(), figure(f.p99).c_str(), figure(f.worst).c_str(),
                f.books_exact ? "exact" : ("WRONG: " + f.error).c_str());
  }
}

}  // namespace bv::bench
