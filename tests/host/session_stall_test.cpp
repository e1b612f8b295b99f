// A caller who stops taking output: the session's idle limit and time limit run on
// the clock while the door waits to send, and end the session when they pass.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "fakes/directory_machine.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/cli/runtime.h"
#include "host/door_process.h"
#include "host/session/session.h"

namespace bv::testing {
namespace {

// A caller who types a script, then takes no more output: each send waits its time
// out on the fake clock and leaves the bytes where they are.
class StallingLine : public platform::CallerLine {
 public:
  StallingLine(FakeClock& clock, const std::string& script)
      : clock_(clock), input_(script.begin(), script.end()) {}
  void write(std::string_view bytes) override { held_ += bytes; }
  bool send(int timeout_ms) override {
    if (held_.empty()) return true;
    if (!input_.empty()) {
      held_.clear();  // still reading
      return true;
    }
    clock_.advance(timeout_ms / 1000.0);
    return false;
  }
  void flush() override { send(-1); }
  int read_byte(int timeout_ms) override {
    if (!send(timeout_ms)) return kTimeout;
    if (input_.empty()) {
      clock_.advance(timeout_ms / 1000.0);
      return kTimeout;
    }
    unsigned char c = static_cast<unsigned char>(input_.front());
    input_.pop_front();
    return c;
  }
  bool carrier() override { return true; }
  void set_dtr(bool) override {}
  bool dtr() const override { return true; }
  void close() override { closed = true; }
  bool is_open() const override { return !closed; }

  bool closed = false;

 private:
  FakeClock& clock_;
  std::deque<char> input_;
  std::string held_;
};

TEST(SessionStallTest, ACallerWhoTakesNoOutputIsPutOffByTheClock) {
  struct Case {
    int minutes_left;
    double ends_after;  // seconds of the clock
    const char* logged;
  };
  for (const Case& c : {Case{60, 5 * 60.0, " - Idle (not reading): STALLED READER\n"},
                        Case{2, 2 * 60.0, " - Time up (not reading): STALLED READER\n"}}) {
    TempDir dir;
    host::init_market(dir.path(), 26, false);
    FakeClock clock(12, 22, 2026, 9 * 3600.0);
    std::string menus;
    for (int i = 0; i < 40; ++i) menus += "? ";
    StallingLine line(clock, "\r\r" + menus + "\r");
    host::SessionOptions opt;
    opt.market_dir = dir.path();
    opt.door = host::caller_without_drop_file("STALLED READER", c.minutes_left, false, 1, "Board");
    {
      DirectoryMachine machine(dir.path(), clock);
      host::Session session(opt, &line, machine);
      EXPECT_EQ(session.run(), 0);
    }
    EXPECT_NEAR(clock.seconds() - 9 * 3600.0, c.ends_after, 1.0) << c.logged;
    DoorProcess log({"log", "--dir", dir.path()});
    log.finish();
    EXPECT_NE(log.output().find(c.logged), std::string::npos) << log.output();
  }
}

}  // namespace
}  // namespace bv::testing
