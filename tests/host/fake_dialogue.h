// A real library on a recording caller's line, a fake clock and scripted random
// draws, over a small market in a temporary directory, with a Dialogue that answers
// the game's questions from a queue of words and records what was said to the caller.
//
// The market: issue record 2 is ABC "Abacus Cables" at 12.50 (400 shares
// outstanding), record 3 XYZ "Xylo Yards" at 45.00; sixty days of history at the
// price, HIST_INDEX 60, the system log on, base year 26. Trader 2 is the caller
// "TEST TRADER", trader 3 "OTHER TRADER", each with $10,000. The clock stands at
// 10 March 2026 (market day 69).
#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_builder.h"
#include "bvsubs/library.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_line.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "host/commands/dialogue.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "platform/screen.h"

namespace bv::testing {

inline constexpr float kAbc = 2, kXyz = 3;
inline constexpr float kCaller = 2, kOther = 3;

class FakeDialogue : public host::Dialogue {
 public:
  explicit FakeDialogue(std::vector<data::IssuePlan> issues = default_issues()) {
    fs = platform::make_directory_files(dir.path());
    data::MarketPlan plan;
    plan.base_year = 26;
    plan.hist_index = 60;
    plan.syslog = true;
    plan.issues = std::move(issues);
    data::create_market(*fs, plan);
    s.MSR_PORT = platform::LinePorts::kCom1Msr;
    s.MCR_PORT = platform::LinePorts::kCom1Mcr;
    platform::Platform p;
    p.line = &line;
    p.ports = &ports;
    p.screen = &screen;
    p.clock = &clock;
    p.random = &library_random;
    p.files = fs.get();
    library = std::make_unique<Library>(s, p);
    library->INIT();
    library->COL0();
    library->XDAT();
    trader(kCaller, "TEST TRADER", 10000, 10000, 60);
    trader(kOther, "OTHER TRADER", 10000, 10000, 60);
    s.USER_FULLNAME = pad("TEST TRADER", 25);
    library->GETREC();
    line.take();
  }

  static data::IssuePlan issue(const char* ticker, const char* name, float price,
                               float outstanding) {
    data::IssuePlan i;
    i.ticker = ticker;
    i.name = name;
    i.price = price;
    i.history.fill(price);
    i.high = price;
    i.low = price;
    i.outstanding = outstanding;
    return i;
  }
  static std::vector<data::IssuePlan> default_issues() {
    return {issue("ABC", "Abacus Cables", 12.5f, 400.0f), issue("XYZ", "Xylo Yards", 45.0f, 0.0f)};
  }
  static std::string pad(const std::string& s, std::size_t n) {
    return s + std::string(n - s.size(), ' ');
  }

  // ---- planting records ----
  void trader(float rec, const std::string& name, float cash, float networth, float joined) {
    data::RecordChannel& t = ch()[data::kTraders];
    t.buffer().assign(t.record_length(), 0);
    t.set(data::TR_NAME, name);
    t.set(data::TR_CASH, cash);
    t.set(data::TR_NETWORTH, networth);
    t.set(data::TR_AUX1, joined);
    t.put(rec);
    s.TRADERS_COUNT = raise(t, data::TR_COUNT, rec);
  }
  void holding(float rec, float owner, float issue, float shares, float price) {
    data::RecordChannel& o = ch()[data::kOwners];
    o.buffer().assign(o.record_length(), 0);
    o.set(data::OW_TRADER, owner);
    o.set(data::OW_ISSUE, issue);
    o.set(data::OW_SHARES, shares);
    o.set(data::OW_PRICE, price);
    o.put(rec);
    s.OWNERS_COUNT = raise(o, data::OW_TRADER, rec);
  }
  void option(float rec, float owner, float issue, const char* kind, float expiry, float strike,
              float count, float price) {
    data::RecordChannel& o = ch()[data::kOptions];
    o.buffer().assign(o.record_length(), 0);
    o.set(data::OP_TRADER, owner);
    o.set(data::OP_ISSUE, issue);
    o.set(data::OP_COUNT, count);
    o.set(data::OP_EXPIRY, expiry);
    o.set(data::OP_STRIKE, strike);
    o.set(data::OP_KIND, kind);
    o.set(data::OP_PRICE, price);
    o.put(rec);
    s.OPTIONS_COUNT = raise(o, data::OP_TRADER, rec);
  }
  // Sets a field of an issue record (or the header, record 1) on disk.
  void stock_field(float rec, const data::Field& f, float v) {
    data::RecordChannel& st = ch()[data::kStocks];
    st.get(rec);
    st.set(f, v);
    st.put(rec);
  }
  // A broker message as PMES stores it.
  void message(float to, const std::string& text) {
    float keep = s.TRADER_REC;
    s.TRADER_REC = to;
    s.OUT_TEXT = text;
    library->PMES();
    s.TRADER_REC = keep;
  }

  // ---- reading records back from disk through a fresh channel ----
  float disk(const char* file, std::size_t length, float rec, const data::Field& f) {
    data::RecordChannel c;
    c.open(*fs, file, length);
    c.get(rec);
    return c.num(f);
  }
  std::string disk_text(const char* file, std::size_t length, float rec, const data::Field& f) {
    data::RecordChannel c;
    c.open(*fs, file, length);
    c.get(rec);
    return c.text(f);
  }
  float trader_field(float rec, const data::Field& f) {
    return disk(data::kTraderFile, data::kTraderLength, rec, f);
  }
  float owner_field(float rec, const data::Field& f) {
    return disk(data::kOwnerFile, data::kOwnerLength, rec, f);
  }
  float stock_value(float rec, const data::Field& f) {
    return disk(data::kStockFile, data::kStockLength, rec, f);
  }
  float option_field(float rec, const data::Field& f) {
    return disk(data::kOptionFile, data::kOptionLength, rec, f);
  }
  float message_field(float rec, const data::Field& f) {
    return disk(data::kMessageFile, data::kMessageLength, rec, f);
  }
  // The system log's lines (records 2..count), trailing blanks cut.
  std::vector<std::string> log_lines() {
    data::RecordChannel c;
    c.open(*fs, data::kLogFile, data::kLogLength);
    c.get(1);
    std::vector<std::string> out;
    const float count = c.num(data::SM_COUNT);
    for (float r = 2; r <= count; ++r) {
      c.get(r);
      std::string t = c.text(data::SM_TEXT);
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(t);
    }
    return out;
  }
  // Every market file's bytes, to show that a refused command wrote nothing.
  std::vector<std::string> snapshot() {
    std::vector<std::string> files;
    for (const char* f : {data::kTraderFile, data::kOwnerFile, data::kStockFile, data::kOptionFile,
                          data::kMessageFile}) {
      auto path = fs->resolve(f);
      std::ifstream in(path, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  // The caller's output since the last call, one entry per line.
  std::vector<std::string> lines() {
    std::string sent = line.take();
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = sent.find("\r\n", from)) != std::string::npos; from = at + 2)
      out.push_back(sent.substr(from, at - from));
    if (from < sent.size()) out.push_back(sent.substr(from) + "<no line end>");
    return out;
  }

  // ---- Dialogue ----
  Library& lib() override { return *library; }
  std::string ask(const std::string& prompt) override {
    prompts.push_back(prompt);
    if (on_ask) on_ask(prompt);
    if (words.empty()) return "";
    std::string w = words.front();
    words.pop_front();
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return w;
  }
  std::string ask_text(const std::string& prompt, std::size_t max_len) override {
    prompts.push_back(prompt);
    if (words.empty()) return "";
    std::string w = words.front();
    words.pop_front();
    return w.substr(0, max_len);
  }
  // The caller stops the listing at pause number stop_at_pause (from 1).
  void pause() override {
    if (++pauses == stop_at_pause) throw host::ListingStopped{};
  }
  void say(const std::string& text, int colour) override {
    said.emplace_back(text, colour);
    s.COLOR_NO = static_cast<float>(colour);
    s.OUT_TEXT = text;
    library->PRT_LN();
  }
  void drop_stacked() override {
    words.clear();
    ++drops;
  }
  bool is_sysop() const override { return sysop; }
  void present() override {}

  void answer(std::initializer_list<const char*> w) { words.assign(w.begin(), w.end()); }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> fs;
  State s;
  FakeLine line;
  platform::LinePorts ports{&line};
  platform::LocalScreen screen;
  FakeClock clock{3, 10, 2026, 12 * 3600.0};
  FakeRandom library_random;
  std::unique_ptr<Library> library;

  std::deque<std::string> words;
  // Called with each prompt before it is answered: what another node does meanwhile.
  std::function<void(const std::string&)> on_ask;
  std::vector<std::string> prompts;
  std::vector<std::pair<std::string, int>> said;
  int pauses = 0;
  int stop_at_pause = 0;
  int drops = 0;
  bool sysop = false;

 private:
  data::Channels& ch() { return library->channels(); }
  static float raise(data::RecordChannel& c, const data::Field& count, float rec) {
    c.get(1);
    if (c.num(count) < rec) {
      c.set(count, rec);
      c.put(1);
    }
    return c.num(count);
  }
};

}  // namespace bv::testing
