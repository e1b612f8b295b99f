// The benchmark of Brimvale Rally at the record format's limit: every command that
// scans the market files, run as the door runs it (journaled files, one transaction a
// command, caches dropped at its start, output through the line printer to a
// connected caller), each beside its floor: one read() of the files it has to scan,
// from the page cache, measured in the same run. A whole scripted session through
// the real binary closes the run.
//
// BRIMVALE_BENCH_SMALL=1 builds a small market and runs each measurement briefly,
// for the test script; BRIMVALE_BENCH_MIN_TIME=seconds sets how long each library
// measurement runs. Google Benchmark's own flags (--benchmark_filter=...) work as
// usual; the summary table after the run shows each operation as a multiple of its
// floor, with a digest of what it printed and left behind.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_market.h"
#include "bench/bench_util.h"
#include "bench/commit_bench.h"
#include "bench/counting_files.h"
#include "bench/door_session.h"
#include "bench/sink_line.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/library.h"
#include "bvsubs/state.h"
#include "host/commands/game.h"
#include "host/market/daily.h"
#include "host/session/session.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "store/journal.h"

namespace bv::bench {

namespace {

using Clock = std::chrono::steady_clock;
using data::RecordChannel;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct RunSettings {
  bool small = false;
  MarketSize size;
  double min_time = 0.5;  // seconds each library measurement runs for at least
  int session_runs = 2;
};

RunSettings settings_from_environment() {
  RunSettings r;
  const char* v = std::getenv("BRIMVALE_BENCH_SMALL");
  r.small = v != nullptr && *v != '\0' && std::string(v) != "0";
  if (r.small) {
    r.size = MarketSize{300, 20, 2000, 2000, 1500, 1500};
    r.min_time = 0.02;
    r.session_runs = 1;
  }
  // For profiling: longer (or shorter) measurements of the library routines.
  if (const char* t = std::getenv("BRIMVALE_BENCH_MIN_TIME")) r.min_time = std::atof(t);
  return r;
}

std::string temp_base() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// /dev/shm when it is a writable tmpfs directory, else nothing.
std::string tmpfs_base() {
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return "";
}

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// ---- the library as the door drives it ----

class Rig : public host::Dialogue {
 public:
  Rig(const std::string& dir, const MarketFacts& facts)
      : facts_(facts),
        counting_(platform::make_directory_files(dir)),
        files_(counting_),
        clock_(platform::make_system_clock(kClockStart)),
        random_(platform::make_random_source()) {
    const platform::Machine machine{.files = &files_,
                                    .clock = clock_.get(),
                                    .random = random_.get(),
                                    .line = &line_,
                                    .ports = &ports_,
                                    .screen = &screen_};
    lib_ = std::make_unique<Library>(s_, machine);
    game_ = std::make_unique<host::Game>(*this, *random_);

    lib_->INIT();
    lib_->COL1();
    s_.LOCAL_MODE = 0.0f;
    s_.LOCAL_DISPLAY = 0.0f;
    s_.LINE_END1.clear();
    s_.LINE_END2.clear();
    s_.MSR_PORT = platform::LinePorts::kCom1Msr;
    s_.MCR_PORT = platform::LinePorts::kCom1Mcr;
    s_.BBS_NAME = "Bench Board";
    s_.TIME_ALLOWED = 7200.0f;
    lib_->XDAT();
    s_.USER_FULLNAME = padded(kCallerName, 25);
    lib_->GETREC();
    if (s_.FOUND_FLAG != 1.0f || s_.TRADER_REC != facts.caller)
      throw std::runtime_error("the benchmark's caller is not among the traders");
    start_ = s_;
  }

  // One piece of work as the door runs it: the caches dropped (other nodes may have
  // written), a transaction begun and the shared counts read again.
  void begin_command() {
    s_ = start_;  // each command meets the shared fields as the session's start left them
    files_.invalidate_caches();
    files_.begin();
    data::Channels& ch = lib_->channels();
    ch[data::kOptions].get(1);
    s_.OPTIONS_COUNT = ch[data::kOptions].num(data::OP_TRADER);
    ch[data::kStocks].get(1);
    s_.HIST_INDEX = ch[data::kStocks].num(data::ST_PRICE);
    ch[data::kOwners].get(1);
    s_.OWNERS_COUNT = ch[data::kOwners].num(data::OW_TRADER);
    ch[data::kTraders].get(1);
    s_.TRADERS_COUNT = ch[data::kTraders].num(data::TR_COUNT);
    ch[data::kTraders].get(s_.TRADER_REC);
  }
  // Undone, so that every run of a command meets the same market.
  void end_command() { files_.rollback(); }

  // Everything a command leaves behind, folded: the shared fields, the four market
  // channels' buffers, every record of the market files and of the message files as
  // reads see them now (the transaction's writes included).
  std::uint64_t digest_of_state() {
    std::uint64_t h = kFoldStart;
    const float fields[] = {
        s_.REC_NO,        s_.TRADE_QTY,         s_.SHARE_PRICE,  s_.FOUND_FLAG,
        s_.LONG_FOUND,    s_.ISSUE_OUTSTANDING, s_.OWNERS_COUNT, s_.OPTIONS_COUNT,
        s_.TRADERS_COUNT, s_.ACCT_CASH,         s_.ACCT_LONG,    s_.ACCT_SHORT,
        s_.ACCT_OPTIONS,  s_.ACCT_NETWORTH,     s_.ACCT_MARGIN,  s_.ACCT_CREDIT,
        s_.EXPIRY_MONTH,  s_.STRIKE_PRICE,      s_.DAYS_LEFT,    s_.RND_LIMIT,
        s_.OPTION_PRICE,  s_.OPTION_BIAS,       s_.DAY_NUMBER,   s_.ISSUE_REC,
        s_.TRADER_REC,    s_.HIST_INDEX,        s_.HDR_B,        s_.FMT_VALUE,
        s_.COLOR_NO};
    h = fold(h, fields, sizeof fields);
    for (const std::string* t :
         {&s_.MONTH_NAME, &s_.OUT_TEXT, &s_.FMT_MASK, &s_.OPTION_KIND, &s_.OUT_PREFIX})
      h = fold(fold(h, t->data(), t->size()), "|", 1);
    data::Channels& ch = lib_->channels();
    const int market[] = {data::kTraders, data::kOwners, data::kStocks, data::kOptions};
    for (int c : market) h = fold(h, ch[c].buffer().data(), ch[c].buffer().size());
    for (int c : market) h = fold_file(h, ch[c]);
    for (auto [name, length] : {std::pair{data::kMessageFile, data::kMessageLength},
                                std::pair{data::kLogFile, data::kLogLength}}) {
      ch.open(data::kMessages, name, length);
      h = fold_file(h, ch[data::kMessages]);
      ch.close(data::kMessages);
    }
    return h;
  }

  Library& lib() override { return *lib_; }
  std::string ask(const std::string&) override { return ""; }
  std::string ask_text(const std::string&, std::size_t) override { return ""; }
  // The caller reads on, or, while stop_at_page_break is set, the command ends at its
  // first "Press [Enter]": what the caller waits for before the first page is read.
  struct PageBreak {};
  void pause() override {
    if (stop_at_page_break) throw PageBreak{};
  }
  bool stop_at_page_break = false;
  void say(const std::string& text, int colour) override {
    s_.COLOR_NO = static_cast<float>(colour);
    s_.OUT_TEXT = text;
    lib_->PRT_LN();
  }
  void drop_stacked() override {}
  bool is_sysop() const override { return false; }
  void present() override {}

  State& s() { return s_; }
  RecordChannel& channel(int c) { return lib_->channels()[c]; }
  host::Game& game() { return *game_; }
  platform::RandomSource& random() { return *random_; }
  SinkLine& line() { return line_; }
  std::uint64_t reads() const { return counting_.reads(); }
  const MarketFacts& facts() const { return facts_; }

  std::string note;  // what an operation wants said beside its figures

 private:
  static std::uint64_t fold_file(std::uint64_t h, RecordChannel& c) {
    long last = c.records();
    for (long r = 1; r <= last; ++r) {
      c.get(static_cast<float>(r));
      h = fold(h, c.buffer().data(), c.buffer().size());
    }
    return h;
  }

  const MarketFacts& facts_;
  CountingFiles counting_;
  store::JournaledFiles files_;
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<platform::RandomSource> random_;
  State s_;
  State start_;
  SinkLine line_;
  platform::LinePorts ports_{&line_};
  platform::LocalScreen screen_;
  std::unique_ptr<Library> lib_;
  std::unique_ptr<host::Game> game_;
};

// ---- what is measured ----

struct Result {
  double seconds = 0;  // mean of one run
  double floor = 0;    // the floor's mean, 0 when it has none
  std::uint64_t bytes = 0;
  std::uint64_t output_digest = 0;
  std::uint64_t state_digest = 0;
  double reads = 0;
  std::string note;
};

struct Results {
  bool failed = false;                       // a measurement could not be made
  std::map<std::string, double> file_floor;  // by file name
  std::vector<std::string> order;
  std::map<std::string, Result> by_name;

  double floor_of(const std::vector<std::string>& files) const {
    double sum = 0;
    for (const auto& f : files) {
      auto it = file_floor.find(f);
      if (it == file_floor.end()) return 0;
      sum += it->second;
    }
    return sum;
  }
  Result& at(const std::string& name) {
    if (!by_name.count(name)) order.push_back(name);
    return by_name[name];
  }
};

struct Operation {
  std::string name;
  std::vector<std::string> floor_files;
  std::function<void(Rig&)> setup;      // the host's part before the routine, not timed
  std::function<void(Rig&)> run;        // timed
  std::function<void()> before, after;  // around the whole measurement
};

// The floor of a set of files: one read() of each whole file from the page cache,
// into a buffer of its own that stays warm from one reading to the next.
class FloorReader {
 public:
  FloorReader(const std::string& dir, const std::vector<std::string>& names) {
    for (const auto& name : names) {
      const std::string path = dir + "/" + name;
      File f;
      f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (f.fd < 0) throw std::runtime_error("cannot open " + path);
      struct stat info {};
      ::fstat(f.fd, &info);
      f.size = static_cast<std::size_t>(info.st_size);
      // From a page boundary, as the page cache's own pages lie: the kernel copies into
      // a buffer that starts a few bytes past one several times slower on some CPUs.
      f.buffer.assign(f.size + 1 + kPage, 1);
      const auto at = reinterpret_cast<std::uintptr_t>(f.buffer.data());
      f.at = f.buffer.data() + (kPage - at % kPage) % kPage;
      files_.push_back(std::move(f));
    }
  }
  ~FloorReader() {
    for (const File& f : files_) ::close(f.fd);
  }
  FloorReader(const FloorReader&) = delete;
  FloorReader& operator=(const FloorReader&) = delete;

  // Seconds the reads took, all files together.
  double read() {
    double seconds = 0;
    for (File& f : files_) {
      ::lseek(f.fd, 0, SEEK_SET);
      auto t0 = Clock::now();
      ssize_t got = ::read(f.fd, f.at, f.size);
      auto t1 = Clock::now();
      benchmark::DoNotOptimize(got);
      if (got != static_cast<ssize_t>(f.size)) throw std::runtime_error("short read");
      seconds += seconds_between(t0, t1);
    }
    return seconds;
  }
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const File& f : files_) n += f.size;
    return n;
  }

 private:
  static constexpr std::size_t kPage = 4096;
  struct File {
    int fd = -1;
    std::size_t size = 0;
    std::vector<char> buffer;
    char* at = nullptr;  // the page-aligned start in buffer
  };
  std::vector<File> files_;
};

void floor_benchmark(benchmark::State& st, const std::string& dir, const std::string& name,
                     Results& results) {
  FloorReader floor(dir, {name});
  std::vector<double> times;
  for (auto _ : st) {
    times.push_back(floor.read());
    st.SetIterationTime(times.back());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(floor.bytes()) *
                       static_cast<std::int64_t>(times.size()));
  results.file_floor[name] = median(times);
}

// The output's share of a floor: the bytes an operation printed, copied once into a
// buffer that stays warm, as a line's buffer takes them (the benchmark's line itself
// copies nothing). Timed once after each run of the operation, so that its median
// comes from the same stretch of the machine's time as the operation's.
class OutputCopy {
 public:
  void keep(const std::string& bytes) {
    from_ = bytes;
    to_.assign(bytes.size(), '\0');
  }
  void time_one() {
    if (from_.empty()) return;
    auto t0 = Clock::now();
    std::memcpy(to_.data(), from_.data(), from_.size());
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    times_.push_back(seconds_between(t0, t1));
  }
  double seconds() const { return times_.empty() ? 0 : median(times_); }

 private:
  std::string from_, to_;
  std::vector<double> times_;
};

// The operation run after run as the door runs a command.
void operation_benchmark(benchmark::State& st, Rig& rig, const Operation& op, Results& results) {
  if (op.before) op.before();
  std::vector<double> times;
  std::uint64_t reads = 0;
  std::int64_t n = 0;
  Result r;
  OutputCopy out_copy;
  for (auto _ : st) {
    rig.begin_command();
    if (op.setup) op.setup(rig);
    const bool first = n == 0;
    if (first) rig.line().start_digest();
    const std::uint64_t reads_before = rig.reads();
    auto t0 = Clock::now();
    op.run(rig);
    auto t1 = Clock::now();
    reads += rig.reads() - reads_before;
    st.SetIterationTime(seconds_between(t0, t1));
    times.push_back(seconds_between(t0, t1));
    ++n;
    if (first) {
      rig.line().stop_digest();
      r.bytes = rig.line().bytes();
      r.output_digest = rig.line().digest();
      r.state_digest = rig.digest_of_state();
      out_copy.keep(rig.line().kept());
    }
    out_copy.time_one();
    rig.end_command();
  }
  if (op.after) op.after();
  r.seconds = median(times);
  r.floor = results.floor_of(op.floor_files);
  if (r.floor > 0) r.floor += out_copy.seconds();
  r.reads = static_cast<double>(reads) / static_cast<double>(n);
  st.counters["reads"] = r.reads;
  st.counters["out_bytes"] = static_cast<double>(r.bytes);
  if (r.floor > 0) st.counters["x_floor"] = r.seconds / r.floor;
  Result& kept = results.at(op.name);
  r.note = rig.note.empty() ? kept.note : rig.note;
  rig.note.clear();
  kept = r;
}

// ---- the session ----

// Fifty commands in five rounds: status, portfolio, a purchase, the exchange
// report, a call purchase, a sale, the ranking, quotes or an analysis, statistics or
// a graph, and the broker messages.
std::vector<std::string> session_script(const MarketFacts& facts) {
  std::vector<std::string> script;
  for (int round = 0; round < 5; ++round) {
    std::size_t i = static_cast<std::size_t>(round * 11) % facts.tickers.size();
    const std::string& t = facts.tickers[i];
    float base = static_cast<float>(static_cast<int>(facts.prices[i] / 10.0f)) * 10.0f;
    std::string strike = std::to_string(static_cast<int>(base) + 10);
    script.push_back("I");
    script.push_back("P");
    script.push_back("B;" + t + ";10");
    script.push_back("X;" + t);
    script.push_back("O;" + t + ";C;1;" + strike + ";5");
    script.push_back("S;" + t + ";5");
    script.push_back("R");
    script.push_back(round % 2 == 0 ? "C" : "A;" + t);
    script.push_back(round % 2 == 0 ? "D" : "G;" + t);
    script.push_back("M");
  }
  return script;
}

// The files a command of the script scans, for its floor; a file it rewrites whole
// counts once more (a copy of its bytes, as fast as the read from the page cache).
std::vector<std::string> files_scanned(const std::string& command) {
  const std::string owners = data::kOwnerFile, options = data::kOptionFile,
                    traders = data::kTraderFile, stocks = data::kStockFile,
                    messages = data::kMessageFile;
  switch (command[0]) {
    case 'X':
      return {owners, options, traders};
    case 'I':
      return {owners, options, stocks};
    case 'B':
    case 'O':
      return {owners, options};
    case 'P':
      return {owners, stocks};
    case 'S':
      return {owners};
    case 'R':
      // The trader file twice: read, and every record of it rewritten.
      return {traders, owners, options, stocks, traders};
    case 'C':
    case 'D':
    case 'A':
    case 'G':
      return {stocks};
    case 'M':
      return {messages};
    default:
      return {};
  }
}

struct SessionPlace {
  std::string name;
  std::string base;  // directory the market is copied under
};

void session_benchmark(benchmark::State& st, const std::string& market, const SessionPlace& place,
                       const MarketFacts& facts, Results& results) {
  const std::vector<std::string> script = session_script(facts);
  std::vector<std::string> floor_files = {data::kTraderFile, data::kOptionFile};  // start-up
  for (const auto& c : script)
    for (const auto& f : files_scanned(c)) floor_files.push_back(f);
  std::vector<double> times;
  double to_menu = 0;
  std::int64_t n = 0;
  SessionTiming last;
  std::uint64_t files_digest = 0;
  for (auto _ : st) {
    TempDir dir(place.base, "brimvale-bench");
    copy_market(market, dir.path());
    // At the limit a file holds one free record (its last) and a count that can grow
    // no more, so only one new position would find room: the session's market stands
    // seven records short of the limit, so that its five share and five option
    // purchases are all booked.
    set_position_counts(dir.path(), static_cast<float>(facts.size.holdings - 7),
                        static_cast<float>(facts.size.options - 7));
    last = run_door_session(BRIMVALE_BINARY, dir.path(), kCallerName, script, kClockStart);
    if (!last.ok) {
      std::string errors;
      std::ifstream err(dir.path() + "/door.err");
      std::getline(err, errors, '\0');
      st.SkipWithError(("session failed: " + last.error + " " + errors).c_str());
      results.failed = true;
      break;
    }
    st.SetIterationTime(last.to_last);
    times.push_back(last.to_last);
    to_menu += last.to_menu;
    ++n;
    // What the session left in the market files.
    files_digest = kFoldStart;
    for (const char* name : {data::kTraderFile, data::kOwnerFile, data::kStockFile,
                             data::kOptionFile, data::kMessageFile, data::kLogFile}) {
      std::ifstream in(dir.path() + "/" + name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files_digest = fold(files_digest, bytes.data(), bytes.size());
    }
  }
  if (n == 0) return;
  auto count = [&](const std::string& text) {
    int k = 0;
    for (std::size_t at = last.output.find(text); at != std::string::npos;
         at = last.output.find(text, at + 1))
      ++k;
    return k;
  };
  // The conversation itself, with no door behind it, as often as the door ran.
  std::vector<double> transport;
  for (std::int64_t i = 0; i < n; ++i) transport.push_back(replay_transport(last, script));
  const double files_floor = results.floor_of(floor_files);
  const double talk_floor = median(transport);
  Result r;
  r.seconds = median(times);
  r.floor = files_floor > 0 ? files_floor + talk_floor : 0;
  r.bytes = last.bytes;
  r.output_digest = fold(kFoldStart, last.output.data(), std::min(last.bytes, last.output.size()));
  r.state_digest = files_digest;
  r.reads = 0;
  r.note = "start-up " + std::to_string(static_cast<int>(to_menu / static_cast<double>(n) * 1000)) +
           " ms, " + std::to_string(last.page_breaks) + " page breaks, " +
           std::to_string(count("You bought")) + " purchases, " +
           std::to_string(count("You sold")) + " sales, door process " +
           std::to_string(static_cast<int>(last.door_cpu * 1000)) +
           " ms of processor time; floor: the files' " + figure(files_floor) +
           " and the conversation's own " + figure(talk_floor) +
           " (the same bytes and answers through the same pipes, no door behind them)";
  st.counters["to_menu_ms"] = to_menu / static_cast<double>(n) * 1000.0;
  st.counters["page_breaks"] = last.page_breaks;
  st.counters["out_bytes"] = static_cast<double>(last.bytes);
  if (r.floor > 0) st.counters["x_floor"] = r.seconds / r.floor;
  results.at(place.name) = r;
}

// ---- memory ----

struct MemoryFigure {
  std::string after;  // what each door did before it was measured
  int nodes = 0;
  double resident = 0, priv = 0, worst_priv = 0;  // bytes per door: means, and the most
  int threads = 0;                                // the most threads in one door
  std::string error;
};

// Doors at their prompt after a script (a ranking; or a purchase, whose commit on the
// disk starts the threads that flush the files side by side, then a ranking), each for
// a trader of the market at the limit, side by side: what each holds in memory.
void memory_benchmark(benchmark::State& st, const std::string& market, const MarketFacts& facts,
                      int nodes, const std::string& after, const std::vector<std::string>& script,
                      std::vector<MemoryFigure>* figures) {
  MemoryFigure f;
  f.after = after;
  f.nodes = nodes;
  for (auto _ : st) {
    TempDir dir(temp_base(), "brimvale-bench");
    copy_market(market, dir.path());
    std::vector<std::string> names;
    for (int r = 2; static_cast<int>(names.size()) < nodes; ++r)
      if (static_cast<float>(r) != facts.caller) names.push_back("Trader " + std::to_string(r - 1));
    DoorsAtOnce run =
        run_doors_at_once(BRIMVALE_BINARY, dir.path(), nodes, script, kClockStart, names);
    if (!run.ok) {
      f.error = run.error;
      st.SkipWithError(run.error.c_str());
      break;
    }
    st.SetIterationTime(run.seconds);
    for (const DoorMemory& m : run.memory) {
      f.resident += m.resident / nodes;
      f.priv += m.priv / nodes;
      f.worst_priv = std::max(f.worst_priv, m.priv);
      f.threads = std::max(f.threads, m.threads);
    }
  }
  st.counters["private_MB"] = f.priv / 1e6;
  figures->push_back(f);
}

void print_memory_summary(const std::vector<MemoryFigure>& figures) {
  if (figures.empty()) return;
  std::printf(
      "\nmemory of a door at its prompt (/proc/PID/smaps_rollup), per door\n"
      "%-22s %6s %12s %14s %14s %8s\n",
      "after", "nodes", "resident", "private", "most private", "threads");
  for (const MemoryFigure& f : figures) {
    if (!f.error.empty()) {
      std::printf("%-22s %6d  failed: %s\n", f.after.c_str(), f.nodes, f.error.c_str());
      continue;
    }
    std::printf("%-22s %6d %9.1f MB %11.1f MB %11.1f MB %8d\n", f.after.c_str(), f.nodes,
                f.resident / 1e6, f.priv / 1e6, f.worst_priv / 1e6, f.threads);
  }
}

// ---- the summary ----

void print_summary(const Results& results, const RunSettings& settings, const std::string& where,
                   const std::string& shm) {
  std::printf(
      "\nBrimvale Rally benchmark (%s market: %d traders, %d issues, %d holding and %d "
      "option records, %d messages, %d log lines)\n",
      settings.small ? "small" : "full-size", settings.size.traders, settings.size.issues,
      settings.size.holdings, settings.size.options, settings.size.messages, settings.size.log);
  std::printf("library market in %s; session markets in %s%s\n", where.c_str(),
              shm.empty() ? "" : (shm + " (tmpfs) and ").c_str(), temp_base().c_str());
  std::printf("one read() of the whole file from the page cache:");
  for (const auto& [file, s] : results.file_floor)
    std::printf("  %s %s", file.c_str(), figure(s).c_str());
  std::printf(
      "\n(medians of the runs; an operation's floor is the sum of the floors of the files "
      "it scans and one copy of the bytes it prints)\n%-26s %12s %12s %8s %10s %8s  %s\n",
      "operation", "time", "floor", "x floor", "out bytes", "reads", "digest (output/state)");
  for (const auto& name : results.order) {
    const Result& r = results.by_name.at(name);
    if (r.seconds <= 0) continue;  // not run (filtered out, or failed)
    char ratio[16] = "-";
    if (r.floor > 0) std::snprintf(ratio, sizeof ratio, "%.2f", r.seconds / r.floor);
    std::printf("%-26s %12s %12s %8s %10llu %8.0f  %016llx/%016llx\n", name.c_str(),
                figure(r.seconds).c_str(), r.floor > 0 ? figure(r.floor).c_str() : "-", ratio,
                static_cast<unsigned long long>(r.bytes), r.reads,
                static_cast<unsigned long long>(r.output_digest),
                static_cast<unsigned long long>(r.state_digest));
    if (!r.note.empty()) std::printf("%-26s   %s\n", "", r.note.c_str());
  }
  struct rusage self {
  }, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("\npeak resident memory: benchmark process %.1f MB, largest door process %.1f MB\n",
              static_cast<double>(self.ru_maxrss) / 1024.0,
              static_cast<double>(children.ru_maxrss) / 1024.0);
}

int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const RunSettings settings = settings_from_environment();

  TempDir root(temp_base(), "brimvale-bench");
  const std::string market = root.path() + "/market";
  std::filesystem::create_directory(market);
  std::fprintf(stderr, "building the %s market in %s ...\n", settings.small ? "small" : "full-size",
               market.c_str());
  const MarketFacts facts = build_market(market, settings.size);
  Rig rig(market, facts);
  Results results;

  const std::vector<std::string> files = {data::kTraderFile, data::kOwnerFile,   data::kStockFile,
                                          data::kOptionFile, data::kMessageFile, data::kLogFile};
  for (const auto& f : files)
    benchmark::RegisterBenchmark(("floor/" + f).c_str(), floor_benchmark, market, f,
                                 std::ref(results))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(settings.min_time);

  const std::string owners = data::kOwnerFile, options = data::kOptionFile,
                    traders = data::kTraderFile, stocks = data::kStockFile;
  auto stock_on = [](Rig& r, float issue) {
    RecordChannel& st = r.channel(data::kStocks);
    st.get(issue);
    return st.num(data::ST_PRICE);
  };
  const float fresh = facts.fresh_issue, held = facts.held_issue;
  std::vector<Operation> ops;
  ops.push_back({"BUY0",
                 {owners},
                 [=](Rig& r) {
                   State& s = r.s();
                   s.SHARE_PRICE = stock_on(r, fresh);
                   s.TRADE_QTY = 10.0f;
                   s.ISSUE_REC = fresh;
                   s.ISSUE_OUTSTANDING = r.channel(data::kStocks).num(data::ST_OUTSTANDING);
                   s.NEW_HOLD_TAG = kToday;
                   r.channel(data::kTraders).get(s.TRADER_REC);
                 },
                 [](Rig& r) { r.lib().BUY0(); },
                 {},
                 {}});
  ops.push_back({"OPT0",
                 {options},
                 [=](Rig& r) {
                   State& s = r.s();
                   float price = stock_on(r, fresh);
                   r.channel(data::kTraders).get(s.TRADER_REC);
                   s.TRADE_QTY = 5.0f;
                   s.OPTION_PRICE = 1.5f;
                   s.ISSUE_REC = fresh;
                   s.EXPIRY_MONTH = 1.0f;
                   s.STRIKE_PRICE = static_cast<float>(static_cast<int>(price / 10.0f)) * 10.0f;
                   s.OPTION_KIND = "CA";
                 },
                 [](Rig& r) { r.lib().OPT0(); },
                 {},
                 {}});
  ops.push_back({"ACCT", {owners, options, stocks}, {}, [](Rig& r) { r.lib().ACCT(); }, {}, {}});
  ops.push_back(
      {"STATUS", {owners, options, stocks}, {}, [](Rig& r) { r.lib().STATUS(); }, {}, {}});
  ops.push_back({"PORT", {owners, stocks}, {}, [](Rig& r) { r.lib().PORT(); }, {}, {}});
  // The holders' names come from the trader file.
  ops.push_back({"XRPT",
                 {owners, options, traders},
                 [=](Rig& r) {
                   stock_on(r, held);
                   r.s().ISSUE_REC = held;
                 },
                 [](Rig& r) { r.lib().XRPT(); },
                 {},
                 {}});
  ops.push_back({"CALS",
                 {},
                 [=](Rig& r) {
                   r.s().SHARE_PRICE = stock_on(r, held);
                   r.s().OPTION_BIAS = r.channel(data::kStocks).num(data::ST_BIAS);
                 },
                 [](Rig& r) { r.lib().CALS(); },
                 {},
                 {}});
  ops.push_back({"valuation of all",
                 {traders, owners, options, stocks},
                 {},
                 [](Rig& r) { benchmark::DoNotOptimize(host::value_traders(r.lib())); },
                 {},
                 {}});
  ops.push_back({"ranking (R), first page",
                 files_scanned("R"),
                 {},
                 [](Rig& r) {
                   r.stop_at_page_break = true;
                   try {
                     r.game().dispatch("R");
                   } catch (const Rig::PageBreak&) {
                   }
                   r.stop_at_page_break = false;
                 },
                 {},
                 {}});
  ops.push_back({"ranking (R), every page",
                 files_scanned("R"),
                 {},
                 [](Rig& r) { r.game().dispatch("R"); },
                 {},
                 {}});
  // The margin calls look for free records in the message file from its start.
  ops.push_back({"daily update",
                 {stocks, options, traders, owners, data::kMessageFile},
                 [](Rig& r) { r.random().seed(7.0f); },
                 [](Rig& r) {
                   host::DailyReport d = host::run_daily_update(r.lib(), r.random());
                   r.note = std::to_string(d.days_moved) + " day(s) of moves, " +
                            std::to_string(d.settled) + " option positions settled, " +
                            std::to_string(d.margin_calls) + " margin calls";
                 },
                 [&] { set_last_update(market, kToday - 1.0f); },
                 [&] { set_last_update(market, kToday); }});
  for (const Operation& op : ops) {
    results.at(op.name);
    benchmark::RegisterBenchmark(op.name.c_str(), operation_benchmark, std::ref(rig), op,
                                 std::ref(results))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(settings.min_time);
  }
  results.at("CALS").note = "CALS scans no file: it has no floor";
  results.at("ranking (R), first page").note =
      "valued, stored and sorted, up to the first \"Press [Enter]\"; floor: the four files "
      "read and the trader file's bytes once more (every record rewritten)";
  results.at("ranking (R), every page").note =
      "all of it: a line for every trader, the page breaks answered at once";

  const std::string shm = tmpfs_base();
  std::vector<SessionPlace> places;
  if (!shm.empty()) places.push_back({"session (tmpfs)", shm});
  places.push_back({"session (disk)", temp_base()});
  for (const SessionPlace& place : places)
    benchmark::RegisterBenchmark(place.name.c_str(), session_benchmark, market, place, facts,
                                 std::ref(results))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(settings.session_runs);

  CommitFigures commits;
  register_commit_benchmarks(temp_base(), shm, settings.min_time, commits);
  std::vector<NodesFigure> nodes;
  std::vector<std::string> node_places = {temp_base()};
  if (!shm.empty()) node_places.push_back(shm);
  if (settings.small)
    register_nodes_benchmarks(BRIMVALE_BINARY, node_places, {3}, 6, nodes);
  else
    register_nodes_benchmarks(BRIMVALE_BINARY, node_places, {1, 8, 16, 32}, 50, nodes);

  std::vector<MemoryFigure> memory;
  const std::vector<std::pair<std::string, std::vector<std::string>>> memory_scripts = {
      {"a ranking", {"R"}}, {"a purchase, a ranking", {"B;" + facts.tickers.front() + ";10", "R"}}};
  for (const auto& [after, script] : memory_scripts)
    for (int n : settings.small ? std::vector<int>{2} : std::vector<int>{1, 32})
      benchmark::RegisterBenchmark(
          ("memory/" + std::string(after == "a ranking" ? "ranking" : "purchase+ranking") + "/" +
           std::to_string(n))
              .c_str(),
          memory_benchmark, market, facts, n, after, script, &memory)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary(results, settings, market, shm);
  print_commit_summary(commits);
  print_nodes_summary(nodes);
  print_memory_summary(memory);
  for (const MemoryFigure& f : memory)
    if (!f.error.empty()) results.failed = true;
  for (const NodesFigure& f : nodes)
    if (!f.error.empty()) results.failed = true;
  return results.failed ? 1 : 0;
}

}  // namespace

}  // namespace bv::bench

int main(int argc, char** argv) {
  try {
    return bv::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale_bench: %s\n", e.what());
    return 1;
  }
}
