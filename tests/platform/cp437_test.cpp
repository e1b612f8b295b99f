// The PC character set to UTF-8 and back.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::platform {
namespace {

// The one-byte overload gives a screen cell's glyph, so control positions yield pictures too: 0x1B
// is an arrow here, 0x00 a plain space and 0xFF a no-break space.
TEST(Cp437Test, CellGlyphs) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x07, "•"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9C, "£"},
      {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"},
      {0xDF, "▀"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF8, "°"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_to_utf8(c.byte), c.utf8) << "byte " << int{c.byte};
  }
}

TEST(Cp437Test, StreamKeepsItsControlBytes) {
  // In a stream, ESC, CR, LF, BEL, FF, BS and TAB pass through unchanged, while 0x01 and 0x7F
  // still turn into glyphs.
  EXPECT_EQ(cp437_to_utf8(std::string_view("\x1b[1;33;40mA\xC4\xC4\r\n\x07\x0c\x08\tB\x01\x7f")),
            "\x1b[1;33;40mA──\r\n\x07\x0c\x08\tB☺⌂");
  // The explicit length carries the NUL, at which a bare literal would end.
  EXPECT_EQ(cp437_to_utf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp437Test, Utf8InputBackToPcBytes) {
  EXPECT_EQ(utf8_to_cp437("Buy 100 at £5 ─ ü é"),
            "Buy 100 at \x9C"
            "5 \xC4 \x81 \x82");
  EXPECT_EQ(utf8_to_cp437("\r\x1b[A\x7f"), "\r\x1b[A\x7f");
  // Characters the PC set lacks, and control-position glyphs, become '?'.
  EXPECT_EQ(utf8_to_cp437("€☺😀"), "???");
  // Broken sequences: one '?' for each.
  EXPECT_EQ(utf8_to_cp437("a\xC3"), "a?");
  // A cut-off but valid prefix counts once, and the byte that broke it is kept.
  EXPECT_EQ(utf8_to_cp437("\xE2\x94"
                          "b"),
            "?b");
  // 0xC0 can start no valid sequence, so both bytes count separately.
  EXPECT_EQ(utf8_to_cp437("\xC0\xAF"
                          "c"),
            "??c");
  EXPECT_EQ(utf8_to_cp437("\xED\xA0\x80"), "???");  // a surrogate
  EXPECT_EQ(utf8_to_cp437("\x80x"), "?x");

  // An int counter, since an unsigned char would wrap at 0xFF and loop forever.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(byte)), std::string(1, static_cast<char>(byte)))
        << "byte " << b;
  }
}

}  // namespace
}  // namespace bv::platform
