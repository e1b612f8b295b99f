// The caller's line as the door hands it to the library: form feeds that modern
// terminals obey, the PC character set as UTF-8 both ways.
#include "host/line/terminal_line.h"

#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_line.h"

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

}  // namespace
}  // namespace bv::testing
