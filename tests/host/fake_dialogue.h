// A real library on a recording caller's line, a fake clock and scripted random
// draws, over the small market (data/small_market.h), with a Dialogue that answers the
// game's questions from a queue of words and records what was said to the caller.
//
// The market adds to the small market sixty days of history at the price,
// HIST_INDEX 60 and the system log on. Trader 2 is the caller "TEST TRADER", trader 3
// "OTHER TRADER", each with $10,000. The clock stands at 10 March 2026 (market day 69).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/library.h"
#include "data/small_market.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_line.h"
#include "fakes/fake_random.h"
#include "host/commands/dialogue.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/screen.h"

namespace bv::testing {

inline constexpr float kCaller = 2, kOther = 3;

class FakeDialogue : public SmallMarket<FakeDialogue>, public host::Dialogue {
 public:
  explicit FakeDialogue(std::vector<data::IssuePlan> issues = default_issues()) {
    data::MarketPlan p = plan(std::move(issues));
    p.hist_index = 60;
    p.syslog = true;
    create(p);
    s.MSR_PORT = platform::LinePorts::kCom1Msr;
    s.MCR_PORT = platform::LinePorts::kCom1Mcr;
    const platform::Machine machine{.files = fs.get(),
                                    .clock = &clock,
                                    .random = &library_random,
                                    .line = &line,
                                    .ports = &ports,
                                    .screen = &screen};
    library = std::make_unique<Library>(s, machine);
    library->INIT();
    library->COL0();
    library->XDAT();
    trader(kCaller, "TEST TRADER", 10000, 10000, 60);
    trader(kOther, "OTHER TRADER", 10000, 10000, 60);
    s.USER_FULLNAME = pad("TEST TRADER", 25);
    library->GETREC();
    line.take();
  }

  static std::string pad(const std::string& s, std::size_t n) {
    return s + std::string(n - s.size(), ' ');
  }

  // What SmallMarket plants and reads through.
  State& state() { return s; }
  data::Channels& channels() { return library->channels(); }
  std::string sent() { return line.take(); }

  // A trader record with the market day he joined.
  void trader(float rec, const std::string& name, float cash, float networth, float joined) {
    trader_with(rec, name, cash, networth, data::TR_AUX1, joined);
  }
  // A broker message as PMES stores it.
  void message(float to, const std::string& text) {
    float keep = s.TRADER_REC;
    s.TRADER_REC = to;
    s.OUT_TEXT = text;
    library->PMES();
    s.TRADER_REC = keep;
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
};

}  // namespace bv::testing
