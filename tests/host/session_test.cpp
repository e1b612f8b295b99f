// A session on fakes: the caller's line and the sysop's console scripted, the clock a
// fake one that the waits move on, so the sysop's keys and the idle limit are seen
// without real time passing. The market is a real one in a temporary directory.
#include "host/session/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_line.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/cli/runtime.h"
#include "host/market/system_log.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace bv::testing {
namespace {

constexpr const char* kPrompt = "Command (? for the menu)? ";
constexpr const char* kCaller = "TEST CALLER";

// A caller who answers what the door sends: each step of the script runs once the
// door has sent its text since the previous step ran and has waited for a key as
// often as the step asks. Waiting with nothing to type, the line lets its time out
// pass on the clock.
class ScriptedLine : public FakeLine {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  void after(std::string text, std::function<void()> act, int waits = 0) {
    steps_.push_back({std::move(text), waits, std::move(act)});
  }

  // *when becomes the clock's time at which text is first sent from now on.
  void time_of(std::string text, double* when) {
    watches_.push_back({std::move(text), sent.size(), when});
  }
  void write(std::string_view bytes) override {
    FakeLine::write(bytes);
    for (Watch& w : watches_) {
      if (w.from == std::string::npos || sent.find(w.text, w.from) == std::string::npos) continue;
      *w.when = clock_.seconds();
      w.from = std::string::npos;
    }
  }

  int read_byte(int timeout_ms) override {
    if (input.empty() && next_ < steps_.size()) {
      const Step& step = steps_[next_];
      if (sent.find(step.text, mark_) != std::string::npos && waited_ >= step.waits) {
        mark_ = sent.size();
        waited_ = 0;
        ++next_;
        step.act();
      }
    }
    // A script that waits for what never comes hangs up rather than wait for ever.
    if (waited_ > kGiveUpWaits) drop_carrier();
    if (input.empty() && carrier()) {
      ++waited_;
      clock_.advance(timeout_ms / 1000.0);
      return kTimeout;
    }
    return FakeLine::read_byte(timeout_ms);
  }

 private:
  static constexpr int kGiveUpWaits = 100000;
  struct Step {
    std::string text;
    int waits;
    std::function<void()> act;
  };
  struct Watch {
    std::string text;
    std::size_t from;
    double* when;
  };
  FakeClock& clock_;
  std::vector<Step> steps_;
  std::vector<Watch> watches_;
  std::size_t next_ = 0;
  std::size_t mark_ = 0;
  int waited_ = 0;
};

// One caller's session in a new market, the sysop watching it on his console, up to
// the command prompt: the title screen's Enter and the new member's are scripted.
struct Call {
  Call() {
    host::init_market(dir.path(), 26, false);
    line.after("", [this] { line.feed("\r"); });
    line.after("to continue", [this] { line.feed("\r"); });
  }

  // Runs the whole session; its exit status.
  int run(int minutes_left = 30) {
    auto files = platform::make_directory_files(dir.path());
    platform::Machine machine{.market_dir = dir.path(),
                              .files = files.get(),
                              .clock = &clock,
                              .random = &random,
                              .market_random = &market_random};
    machine.console = &console;
    host::SessionOptions opt;
    opt.market_dir = dir.path();
    opt.local_display = true;
    opt.door = host::caller_without_drop_file(kCaller, minutes_left, false, 1, "Board");
    host::Session session(opt, &line, machine);
    return session.run();
  }

  // The events of the system log, without their dates.
  std::vector<std::string> logged() {
    auto files = platform::make_directory_files(dir.path());
    data::RecordChannel log;
    log.open(*files, data::kLogFile, data::kLogLength);
    std::vector<std::string> events;
    host::for_each_log_line(
        log, [&](const std::string& line) { events.push_back(line.substr(line.find(" - ") + 3)); });
    return events;
  }

  std::string minutes_shown() const { return console.shown.row_text(24).substr(23, 12); }

  TempDir dir;
  FakeClock clock{12, 22, 2026, 9 * 3600.0};
  FakeRandom random;         // the routines' draws
  FakeRandom market_random;  // the daily update's
  ScriptedLine line{clock};
  FakeConsole console;
};

std::string with_caller(const char* event) {
  return std::string(event) + kCaller;
}

TEST(SessionTest, F8ReturnsTheCallerToTheBoard) {
  Call call;
  call.line.after(kPrompt, [&] { call.console.press(FakeConsole::kF8); });
  EXPECT_EQ(call.run(), 0);
  EXPECT_NE(call.line.sent.find("The sysop is returning you to the board."), std::string::npos);
  EXPECT_EQ(call.logged().back(), with_caller("Returned by the sysop: "));
}

TEST(SessionTest, F10OpensAChatThatEscEndsAndTheCommandPromptReturns) {
  Call call;
  std::string seen;
  call.line.after(kPrompt, [&] { call.console.press(FakeConsole::kF10); });
  call.line.after("(chat) ***", [&] { call.line.feed("hi\r"); });
  call.line.after("hi\r\n", [&] { call.console.press("yes?"); });
  call.line.after("yes?", [&] { call.console.press(FakeConsole::kEsc); });
  call.line.after(kPrompt, [&] {
    seen = call.line.sent;
    call.line.feed("Q\r");
  });
  EXPECT_EQ(call.run(), 0);
  // Both sides see both sides' words, in order, and the prompt comes back after.
  std::size_t at = 0;
  for (const char* text : {"*** The sysop wants a word with you (chat) ***", "hi\r\n", "yes?",
                           "*** Chat ended, back to the exchange ***", kPrompt}) {
    at = seen.find(text, at);
    ASSERT_NE(at, std::string::npos) << "no \"" << text << "\" in order in:\n" << seen;
  }
  EXPECT_EQ(call.logged().back(), with_caller("Log-off: "));
}

// F9 blanks the sysop's text rows and says so on the status rows; the session goes on
// for the caller, and F9 again shows it whole as it stands, what came meanwhile too.
TEST(SessionTest, F9HidesTheSessionFromTheSysopAndShowsItAgainWhole) {
  Call call;
  platform::LocalScreen off, on;
  int redraws_off = 0;
  call.line.after(kPrompt, [&] { call.console.press(FakeConsole::kF9); });
  call.line.after(
      "",
      [&] {
        off = call.console.shown;
        redraws_off = call.console.redraws;
        call.line.feed("I\r");  // his status, printed while the display is off
      },
      6);
  call.line.after("Net Worth", [&] { call.console.press(FakeConsole::kF9); });
  call.line.after(
      "",
      [&] {
        on = call.console.shown;
        call.line.feed("Q\r");
      },
      6);
  EXPECT_EQ(call.run(), 0);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(off.row_text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(off.row_text(25).substr(0, 46), " [F8]=Return to the BBS   [F9]=Display is OFF ");
  EXPECT_EQ(off.cell(25, 27).bg, 4);
  EXPECT_EQ(off.row_text(24).substr(0, 35), " Brimvale Rally BR2.0  30 min left ");
  EXPECT_EQ(redraws_off, 1);
  EXPECT_EQ(call.console.redraws, 2);
  std::string text;
  for (int row = 1; row <= 23; ++row) text += on.row_text(row) + "\n";
  EXPECT_NE(text.find(":Net Worth"), std::string::npos) << text;
  EXPECT_EQ(on.row_text(25).substr(0, 46), " [F8]=Return to the BBS   [F9]=Display ON/OFF ");
}

// The minutes left on the console's status row change with the sysop's keys while
// the caller sits at the prompt, before he types again.
TEST(SessionTest, UpAndDownChangeTheMinutesLeftAtOnce) {
  struct Case {
    std::string keys;
    const char* shown;
  };
  const std::string up = FakeConsole::kUp, down = FakeConsole::kDown;
  for (const Case& c : {Case{up, "31 min left"}, Case{down, "29 min left"},
                        Case{up + up + down, "31 min left"}, Case{down + down, "28 min left"}}) {
    SCOPED_TRACE(c.shown);
    Call call;
    std::string before, after;
    call.line.after(kPrompt, [&] {
      before = call.minutes_shown();
      call.console.press(c.keys);
    });
    call.line.after(
        "",
        [&] {
          after = call.minutes_shown();
          call.line.feed("Q\r");
        },
        6);
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(before, "30 min left ");
    EXPECT_EQ(after, std::string(c.shown) + " ");
  }
}

// The idle limit (5 minutes by default) runs on the clock from the caller's last key:
// a warning a minute before the end, and a key puts both off again.
TEST(SessionTest, AnIdleCallerIsWarnedThenPutOff) {
  Call call;
  const std::string warning =
      "Are you still there? Press Enter within a minute or the exchange will close.";
  const std::string closed = "No key for 5 minutes: the exchange has closed your session.";
  double prompt = 0, warned = 0, again = 0, warned_again = 0, put_off = 0;
  call.line.after(kPrompt, [&] {
    prompt = call.clock.seconds();
    call.line.time_of(warning, &warned);
  });
  call.line.after(warning, [&] { call.line.feed("\r"); });
  call.line.after(kPrompt, [&] {
    again = call.clock.seconds();
    call.line.time_of(warning, &warned_again);
    call.line.time_of(closed, &put_off);
  });
  EXPECT_EQ(call.run(), 0);
  EXPECT_NEAR(warned - prompt, 4 * 60.0, 1.0);
  EXPECT_NEAR(warned_again - again, 4 * 60.0, 1.0);
  EXPECT_NEAR(put_off - again, 5 * 60.0, 1.0);
  EXPECT_EQ(call.logged().back(), with_caller("Idle: "));
}

}  // namespace
}  // namespace bv::testing
