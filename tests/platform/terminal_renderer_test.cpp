// The local screen mirrored onto a terminal: the bytes each frame sends.
#include "platform/terminal_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace bv::platform {
namespace {

class TerminalRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    ASSERT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Everything the renderer has written so far.
  std::string take() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // Draws the first frame and throws its bytes away.
  void settle(TerminalRenderer& r, const LocalScreen& s) {
    r.present(s);
    take();
  }

  int fds_[2] = {-1, -1};
};

TEST_F(TerminalRendererTest, FirstFrameClearsAndDrawsEveryCell) {
  LocalScreen s;
  s.print("Hi", false);
  TerminalRenderer r(fds_[1]);
  r.present(s);

  std::string want = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[37;40mHi" + std::string(78, ' ');
  for (int row = 2; row <= 25; ++row) {
    want += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  }
  want += "\x1b[1;3H";
  EXPECT_EQ(take(), want);
}

TEST_F(TerminalRendererTest, LaterFramesSendOnlyWhatChanged) {
  LocalScreen s;
  TerminalRenderer r(fds_[1]);
  settle(r, s);

  s.set_colour(14, 1);
  s.locate(3, 5);
  s.print("X", false);
  r.present(s);
  EXPECT_EQ(take(), "\x1b[3;5H\x1b[93;44mX");

  r.present(s);
  EXPECT_EQ(take(), "");

  s.locate(10, 20);
  r.present(s);
  EXPECT_EQ(take(), "\x1b[10;20H");

  // Two changes on one row in the same colour; PC glyphs go out as UTF-8.
  s.locate(3, 7);
  s.print("\xC4\xDB", false);
  s.locate(3, 12);
  s.print("\x9C", false);
  r.present(s);
  EXPECT_EQ(take(), "\x1b[3;7H─█\x1b[3;12H£");

  // A full row leaves the screen's cursor past column 80; the terminal's goes to 80.
  s.set_colour(7, 0);
  s.locate(5, 1);
  s.print(std::string(80, 'x'), false);
  r.present(s);
  EXPECT_EQ(take(), "\x1b[5;1H\x1b[37;40m" + std::string(80, 'x') + "\x1b[5;80H");

  r.invalidate();
  r.present(s);
  const std::string full = take();
  EXPECT_EQ(full.substr(0, 16), "\x1b[0m\x1b[2J\x1b[1;1H\x1b[");
  EXPECT_NE(full.find("\x1b[93;44mX"), std::string::npos);
}

TEST_F(TerminalRendererTest, PcColoursMapToAnsiColours) {
  const struct {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      {0, 7, "30;47"},   {1, 0, "34;40"},   {2, 0, "32;40"},  {3, 0, "36;40"},   {4, 0, "31;40"},
      {5, 5, "35;45"},   {6, 0, "33;40"},   {8, 7, "90;47"},  {9, 6, "94;43"},   {10, 3, "92;46"},
      {11, 0, "96;40"},  {12, 4, "91;41"},  {13, 2, "95;42"}, {14, 1, "93;44"},  {15, 1, "97;44"},
      {7, 12, "37;101"}, {0, 14, "30;103"}, {7, 9, "37;104"}, {7, 15, "37;107"}, {7, 8, "37;100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr);
    LocalScreen s;
    TerminalRenderer r(fds_[1]);
    settle(r, s);
    s.set_colour(c.fg, c.bg);
    s.print("X", false);  // where the terminal's cursor already is
    r.present(s);
    EXPECT_EQ(take(), std::string("\x1b[") + c.sgr + "mX");
  }
}

}  // namespace
}  // namespace bv::platform
