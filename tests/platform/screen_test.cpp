// The local screen's cell model, checked as rows of text and cell colours.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::platform {
namespace {

std::string row(const LocalScreen& s, int r) {
  std::string t = s.row_text(r);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

TEST(LocalScreenTest, PrintWithAndWithoutLineEnd) {
  LocalScreen s;
  s.print("Hello", false);
  s.print(" world", true);
  s.print("next", false);
  EXPECT_EQ(row(s, 1), "Hello world");
  EXPECT_EQ(row(s, 2), "next");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 5);

  // CR returns to column 1 of the same row; BEL leaves no mark.
  s.print("\rN\x07", false);
  EXPECT_EQ(row(s, 2), "Next");
  EXPECT_EQ(s.col(), 2);
}

TEST(LocalScreenTest, TextPastColumn80ContinuesOnTheNextRow) {
  LocalScreen s;
  s.print(std::string(80, 'x') + "yz", false);
  EXPECT_EQ(row(s, 1), std::string(80, 'x'));
  EXPECT_EQ(row(s, 2), "yz");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 3);
}

TEST(LocalScreenTest, ExactlyEightyColumnsEndTheLineOnlyOnce) {
  LocalScreen s;
  s.print(std::string(80, 'a'), true);
  s.print(std::string(80, 'b') + "\r\n", false);
  s.print(std::string(80, 'c'), false);
  s.print("d", false);
  EXPECT_EQ(row(s, 1), std::string(80, 'a'));
  EXPECT_EQ(row(s, 2), std::string(80, 'b'));
  EXPECT_EQ(row(s, 3), std::string(80, 'c'));
  EXPECT_EQ(row(s, 4), "d");
  EXPECT_EQ(row(s, 5), "");

  // A CR right after a full row returns to that row rather than the next.
  LocalScreen t;
  t.print(std::string(80, 'e') + "\rF", false);
  EXPECT_EQ(row(t, 1), "F" + std::string(79, 'e'));
  EXPECT_EQ(row(t, 2), "");
}

TEST(LocalScreenTest, EndingALineOnTheWindowsLastRowScrollsOnlyTheWindow) {
  LocalScreen s;
  s.locate(1, 1);
  s.print("above", false);
  s.locate(6, 1);
  s.print("below", false);
  s.locate(24, 1);
  s.print("status", false);
  s.set_window(3, 5);
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 1);
  s.set_colour(14, 1);
  for (const char* line : {"a", "b", "c", "d"}) s.print(line, true);

  EXPECT_EQ(row(s, 1), "above");
  EXPECT_EQ(row(s, 2), "");
  EXPECT_EQ(row(s, 3), "c");
  EXPECT_EQ(row(s, 4), "d");
  EXPECT_EQ(row(s, 5), "");
  EXPECT_EQ(row(s, 6), "below");
  EXPECT_EQ(row(s, 24), "status");
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.col(), 1);
  // The row that scrolled in is blank in the colour of the moment.
  EXPECT_EQ(s.cell(5, 1), (Cell{' ', 14, 1}));
  EXPECT_EQ(s.cell(6, 1), (Cell{'b', 7, 0}));

  // A cursor placed below the window (the status rows) ends lines without
  // scrolling anything.
  s.locate(24, 10);
  s.print("X", true);
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(row(s, 24), "status   X");
  EXPECT_EQ(row(s, 4), "d");
}

TEST(LocalScreenTest, FormFeedClearsTheWindowAndHomesTheCursorThere) {
  LocalScreen s;
  for (int r = 1; r <= 25; ++r) {
    s.locate(r, 1);
    s.print("row" + std::to_string(r), false);
  }
  s.set_window(1, 23);
  s.locate(10, 7);
  s.set_colour(15, 4);
  s.print("\fnew", false);
  EXPECT_EQ(row(s, 1), "new");
  for (int r = 2; r <= 23; ++r) EXPECT_EQ(row(s, r), "") << "row " << r;
  EXPECT_EQ(row(s, 24), "row24");
  EXPECT_EQ(row(s, 25), "row25");
  EXPECT_EQ(s.cell(12, 40), (Cell{' ', 15, 4}));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 4);

  s.set_window(20, 22);
  s.print("x\f", false);
  EXPECT_EQ(s.row(), 20);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(row(s, 20), "");
  EXPECT_EQ(row(s, 1), "new");
}

TEST(LocalScreenTest, TabToAndTabCharacter) {
  LocalScreen s;
  s.print("ab", false);
  s.tab_to(10);
  s.print("c", false);
  s.tab_to(5);  // already past column 5: stays
  s.print("d", false);
  EXPECT_EQ(row(s, 1), "ab       cd");

  s.locate(2, 1);
  s.print("a\tb\t\tc", false);
  EXPECT_EQ(row(s, 2), "a       b               c");
  EXPECT_EQ(s.col(), 26);
}

TEST(LocalScreenTest, CellsKeepTheirColoursAndGlyphBytes) {
  LocalScreen s;
  s.set_colour(14, 1);
  s.print("A", false);
  s.set_colour(4, 0);
  s.print("\x01\xC4", false);
  s.set_colour(27, 18);  // only the palette's 16 colours exist
  s.print("Z", false);
  EXPECT_EQ(s.cell(1, 1), (Cell{'A', 14, 1}));
  EXPECT_EQ(s.cell(1, 2), (Cell{0x01, 4, 0}));
  EXPECT_EQ(s.cell(1, 3), (Cell{0xC4, 4, 0}));
  EXPECT_EQ(s.cell(1, 4), (Cell{'Z', 11, 2}));
  EXPECT_EQ(s.cell(1, 5), (Cell{' ', 7, 0}));
}

TEST(LocalScreenTest, ClearBlanksEverythingInTheCurrentColour) {
  LocalScreen s;
  s.locate(25, 1);
  s.print("status", false);
  s.set_colour(2, 1);
  const auto before = s.version();
  s.clear();
  EXPECT_GT(s.version(), before);
  EXPECT_EQ(row(s, 25), "");
  EXPECT_EQ(s.cell(25, 80), (Cell{' ', 2, 1}));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

// Console output: colour, cursor and erase sequences are carried out, every other
// escape sequence is dropped without a trace.
struct ConsoleCase {
  const char* name;
  const char* text;
  const char* row1;
  const char* row2;
};

TEST(LocalScreenTest, WriteConsoleCarriesOutCursorAndEraseSequences) {
  const ConsoleCase cases[] = {
      {"position", "\x1b[2;5HX\x1b[HY", "Y", "    X"},
      {"position f", "\x1b[2;3fZ", "", "  Z"},
      {"up down", "ab\x1b[Bc\x1b[Ad", "ab d", "  c"},
      {"forward back", "a\x1b[3Cb\x1b[2Dc\x1b[10Dd", "d  cb", ""},
      {"erase to end of row", "abcdef\x1b[3D\x1b[K", "abc", ""},
      {"erase to start of row", "abcdef\x1b[3D\x1b[1K", "    ef", ""},
      {"erase whole row", "abcdef\x1b[2Kgh", "      gh", ""},
      {"erase window homes", "abc\r\ndef\x1b[2Jx", "x", ""},
      {"erase below", "abc\r\ndef\x1b[1;2H\x1b[J", "a", ""},
      {"erase above", "abc\r\ndef\x1b[2;2H\x1b[1J", "", "  f"},
      {"private modes dropped", "a\x1b[?25lb\x1b[?7hc", "abc", ""},
      {"save restore dropped", "a\x1b[sb\x1b[uc", "abc", ""},
      {"non-CSI escapes dropped",
       "a\x1b(Bb\x1b"
       "7c",
       "abc", ""},
      {"unfinished sequence dropped", "ab\x1b[1;3", "ab", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalScreen s;
    s.write_console(c.text, false);
    EXPECT_EQ(row(s, 1), c.row1);
    EXPECT_EQ(row(s, 2), c.row2);
  }
}

TEST(LocalScreenTest, WriteConsoleStaysInsideTheWindow) {
  LocalScreen s;
  s.locate(24, 1);
  s.print("status", false);
  s.set_window(1, 23);
  // A title file that places the cursor on row 24 writes on the window's last row.
  s.write_console("\x1b[24;1HX\x1b[30;1HY\x1b[2J", false);
  EXPECT_EQ(row(s, 24), "status");
  EXPECT_EQ(row(s, 23), "");
  s.write_console("\x1b[24;1HX", true);
  EXPECT_EQ(row(s, 22), "X");
  EXPECT_EQ(row(s, 24), "status");
}

TEST(LocalScreenTest, WriteConsoleColours) {
  LocalScreen s;
  // The caller's colour sequences: bright yellow on black, red after a reset,
  // dark grey on white, and a background set with bold.
  s.write_console("\x1b[1;33;40mA\x1b[0;31mB\x1b[1;30;47mC\x1b[1;47m\x1b[0;31mD", false);
  s.write_console("\x1b[34;42mE\x1b[22mF\x1b[mG", true);
  EXPECT_EQ(s.cell(1, 1), (Cell{'A', 14, 0}));
  EXPECT_EQ(s.cell(1, 2), (Cell{'B', 4, 0}));
  EXPECT_EQ(s.cell(1, 3), (Cell{'C', 8, 7}));
  EXPECT_EQ(s.cell(1, 4), (Cell{'D', 4, 0}));
  EXPECT_EQ(s.cell(1, 5), (Cell{'E', 1, 2}));
  EXPECT_EQ(s.cell(1, 6), (Cell{'F', 1, 2}));
  EXPECT_EQ(s.cell(1, 7), (Cell{'G', 7, 0}));
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 1);
}

}  // namespace
}  // namespace bv::platform
