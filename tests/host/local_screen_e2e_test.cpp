// The sysop's view in a real terminal: local play, and a door watched locally while
// its caller is on a serial line (a pseudo-terminal here), both inside tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"

namespace bv::testing {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_tmux() {
  return system("command -v tmux >/dev/null 2>&1") == 0;
}

// A tmux server of the test's own, with one 80x25 window running a command.
class Tmux {
 public:
  explicit Tmux(const std::string& command)
      : socket_("bvtest" + std::to_string(getpid()) + "_" + std::to_string(counter_++)) {
    run(tmux() + " -f /dev/null new-session -d -x 80 -y 25 -s t " + quote(command));
  }
  ~Tmux() { run(tmux() + " kill-server 2>/dev/null"); }

  std::string screen() { return run(tmux() + " capture-pane -p -t t"); }
  void keys(const std::string& keys) { run(tmux() + " send-keys -t t " + keys); }
  bool wait_for(const std::string& text, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool alive() { return run(tmux() + " has-session -t t 2>/dev/null && echo yes") == "yes\n"; }
  // Row r (1..25) of the window.
  std::string row(int r) {
    std::string s = screen();
    std::size_t at = 0;
    for (int i = 1; i < r && at != std::string::npos; ++i) {
      at = s.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return s.substr(at, s.find('\n', at) - at);
  }

 private:
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
  static inline int counter_ = 0;
};

const std::string kClock = "BRIMVALE_CLOCK='12-22-2026 09:30:00' ";

TEST(LocalScreenE2E, LocalPlayDrawsTheStatusRowsAndLeavesCleanly) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux t(kClock + BRIMVALE_BINARY + " play --dir " + dir.path() + " --name 'ANN LEE'; sleep 30");
  ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
  // The caller's minutes left behind the program's name; no chat keys in local play.
  EXPECT_EQ(t.row(24),
            " Brimvale Rally BR2.0  60 min left   ANN             LEE (Local-G) LOCAL 09:30");
  EXPECT_EQ(t.row(25), " [F8]=Return to the BBS   [F9]=Display ON/OFF");
  // The sysop's Up and Down change them at once.
  t.keys("Up");
  t.keys("Up");
  ASSERT_TRUE(t.wait_for("62 min left")) << t.screen();
  t.keys("Down");
  ASSERT_TRUE(t.wait_for("61 min left")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("there is no record of you")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Command (? for the menu)?")) << t.screen();
  t.keys("'b;amr;10' Enter");
  ASSERT_TRUE(t.wait_for("You bought 10 shares of AMR at $34.25 per")) << t.screen();
  // Local play gives no right to the editor: ANN LEE is not the sysop.
  t.keys("e Enter");
  ASSERT_TRUE(t.wait_for("The Brimvale editor is for the sysop only.")) << t.screen();
  t.keys("q Enter");
  // The farewell, then the terminal is back to its normal screen with the shell's
  // sleep running: the door's alternate screen is gone.
  ASSERT_TRUE(t.wait_for("Thanks For Playing")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(t.screen().find("Brimvale Rally BR2.0"), std::string::npos) << t.screen();
}

std::string settings_text(const TempDir& dir) {
  return run("cat " + dir.file("brimvale.cfg"));
}

// Without --name the first start asks the player's name and keeps it for the next.
TEST(LocalScreenE2E, LocalPlayAsksThePlayersNameOnceAndEnterKeepsTheSysops) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string play = kClock + BRIMVALE_BINARY + " play --dir " + dir.path() + "; sleep 30";
  {
    Tmux t(play);
    ASSERT_TRUE(t.wait_for("Your name as a trader (Enter for SYSOP):")) << t.screen();
    t.keys("'Ann Lee' Enter");
    ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
    EXPECT_NE(t.row(24).find(" Ann             Lee (Local-G) "), std::string::npos) << t.row(24);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Ann            , there is no record of you")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Command (? for the menu)?")) << t.screen();
    t.keys("q Enter");
    ASSERT_TRUE(t.wait_for("Thanks For Playing")) << t.screen();
  }
  EXPECT_NE(settings_text(dir).find("\nPLAYER_NAME = Ann Lee\n"), std::string::npos)
      << settings_text(dir);
  {
    Tmux t(play);  // no question: the same trader, who is known
    ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
    EXPECT_EQ(t.screen().find("Your name as a trader"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(24).find(" Ann             Lee (Local-G) "), std::string::npos) << t.row(24);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Command (? for the menu)?")) << t.screen();
    EXPECT_EQ(t.screen().find("there is no record of you"), std::string::npos) << t.screen();
  }
  TempDir other;
  Tmux t(kClock + BRIMVALE_BINARY + " play --dir " + other.path() + "; sleep 30");
  ASSERT_TRUE(t.wait_for("Your name as a trader (Enter for SYSOP):")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
  EXPECT_NE(t.row(24).find(" SYSOP "), std::string::npos) << t.row(24);
  EXPECT_NE(settings_text(other).find("\nPLAYER_NAME = SYSOP\n"), std::string::npos)
      << settings_text(other);
}

TEST(LocalScreenE2E, TheClockKeepsTimeWhileTheCallerIsIdle) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux t("BRIMVALE_CLOCK='12-22-2026 09:30:58' " + std::string(BRIMVALE_BINARY) + " play --dir " +
         dir.path() + " --name 'ANN LEE'; sleep 30");
  ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
  // Nothing is typed and nothing printed: the minute still turns on row 24.
  ASSERT_TRUE(t.wait_for("LOCAL 09:31", 8)) << t.screen();
}

TEST(LocalScreenE2E, SysopWatchesASerialCallerAndF9HidesTheSession) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  host::init_market(dir.path(), 26, false);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  std::string drop = dir.write("DOOR32.SYS",
                               "1\r\n0\r\n2400\r\nBoard\r\n1\r\nOTTO LILIENTHAL\r\n"
                               "OTTO\r\n10\r\n30\r\n0\r\n3\r\n");
  Tmux t(kClock + BRIMVALE_BINARY + " door --dropfile " + drop + " --dir " + dir.path() +
         " --io tty:" + slave + " --local-display; sleep 30");
  ASSERT_TRUE(t.wait_for("Press [Enter] To Continue...")) << t.screen();
  EXPECT_EQ(t.row(24),
            " Brimvale Rally BR2.0  30 min   OTTO            LILIENTHAL (2400 ) NODE3 09:30");

  auto caller_sends = [&](const std::string& s) {
    ssize_t n = write(master, s.data(), s.size());
    ASSERT_EQ(n, static_cast<ssize_t>(s.size()));
  };
  auto drain = [&] {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0 && read(master, buf, sizeof buf) > 0) {
    }
  };
  drain();
  t.keys("F9");  // display off: the session goes on for the caller only
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  caller_sends("\r");
  drain();
  EXPECT_FALSE(t.wait_for("there is no record of you", 1.5)) << t.screen();
  // The status rows say so; the title that was on the screen is gone.
  EXPECT_NE(t.row(25).find("[F9]=Display is OFF"), std::string::npos) << t.screen();
  EXPECT_EQ(t.screen().find("Press [Enter]"), std::string::npos) << t.screen();
  t.keys("F9");
  // Back on, the screen is drawn as the session stands, with what came meanwhile.
  EXPECT_TRUE(t.wait_for("there is no record of you")) << t.screen();
  EXPECT_NE(t.row(25).find("[F9]=Display ON/OFF"), std::string::npos) << t.screen();
  caller_sends("\r");
  EXPECT_TRUE(t.wait_for("Main menu commands:")) << t.screen();
  caller_sends("q\r");
  drain();
  close(master);
}

}  // namespace
}  // namespace bv::testing
