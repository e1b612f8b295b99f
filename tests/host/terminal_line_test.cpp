// The caller's line as the door hands it to the library: form feeds that modern
// terminals obey, the PC character set as UTF-8 both ways.
#include "host/line/terminal_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fakes/fake_line.h"
#include "host/line/held_line.h"

namespace bv::testing {
namespace {

struct Wrapped {
  explicit Wrapped(bool graphics, bool utf8) {
    auto fake = std::make_unique<FakeLine>();
    raw = fake.get();
    line = std::make_unique<host::TerminalLine>(std::move(fake), graphics, utf8);
  }
  FakeLine* raw;
  std::unique_ptr<host::TerminalLine> line;
};

TEST(HostCallerLine, FormFeedClearsModernTerminalsOnlyForGraphicsCallers) {
  Wrapped ansi(true, false), plain(false, false);
  ansi.line->write("\f\r\nA");
  plain.line->write("\f\r\nA");
  EXPECT_EQ(ansi.raw->sent, "\f\x1b[2J\x1b[H\r\nA");
  EXPECT_EQ(plain.raw->sent, "\f\r\nA");
}

TEST(HostCallerLine, Utf8CallersGetAndSendThePcCharacterSetAsUtf8) {
  Wrapped w(false, true);
  w.line->write("\xC4\xDB \x9C\x1b[0m");
  EXPECT_EQ(w.raw->sent, "\u2500\u2588 \u00A3\x1b[0m");
  w.raw->feed("a\xC3\xA9\xE2\x94\x80");  // a, e acute, a box line
  EXPECT_EQ(w.line->read_byte(0), 'a');
  EXPECT_EQ(w.line->read_byte(0), 0x82);
  EXPECT_EQ(w.line->read_byte(0), 0xC4);
  EXPECT_EQ(w.line->read_byte(0), platform::CallerLine::kTimeout);
}

TEST(HostCallerLine, EachWriteOfAGraphicsUtf8CallerIsClearedAndEncodedOnItsOwn) {
  Wrapped w(true, true);
  w.line->write("\xC4\f");
  w.line->write("A");
  w.line->write("\f\xDB");
  EXPECT_EQ(w.raw->sent, "\u2500\f\x1b[2J\x1b[HA\f\x1b[2J\x1b[H\u2588");
}

TEST(HostCallerLine, Cp437CallersGetTheBytesAsTheyAre) {
  Wrapped w(false, false);
  w.line->write("\xC4\xFF");
  EXPECT_EQ(w.raw->sent, "\xC4\xFF");
}

// The door's own stack over real pipes: keys that came in one read are handed out
// at once, and what was written meanwhile (their echoes) goes out only with the read
// that has to wait for the caller again.
TEST(HostCallerLine, KeysTypedAheadAreHandedOutBeforeTheirEchoesGoOut) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  host::TerminalLine terminal(platform::adopt_fd_pair_line(in[0], out[1]), false, false);
  host::HeldLine line(terminal, 50, nullptr);
  auto screen = [&] {
    std::string got;
    char buf[256];
    pollfd pfd{out[0], POLLIN, 0};
    while (::poll(&pfd, 1, 0) > 0) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  };
  line.write("Command? ");
  ASSERT_EQ(::write(in[1], "AB\r", 3), 3);
  EXPECT_FALSE(line.input_waiting());
  EXPECT_EQ(line.read_byte(1000), 'A');  // this read looked at the caller: the prompt went
  EXPECT_EQ(screen(), "Command? ");
  EXPECT_TRUE(line.input_waiting());
  line.write("A");
  EXPECT_EQ(line.read_byte(0), 'B');
  line.write("B");
  EXPECT_EQ(line.read_byte(0), '\r');
  EXPECT_EQ(screen(), "");
  EXPECT_FALSE(line.input_waiting());
  EXPECT_EQ(line.read_byte(0), platform::CallerLine::kTimeout);
  EXPECT_EQ(screen(), "AB");
  ::close(in[1]);
  ::close(out[0]);
}

}  // namespace
}  // namespace bv::testing
