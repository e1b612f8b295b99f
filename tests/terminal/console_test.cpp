// The local console: status rows column by column, the clock redraw, clearing.
#include <gtest/gtest.h>

#include "fakes/rig.h"

namespace bv::testing {
namespace {

struct ConsoleTest : ::testing::Test {
  ConsoleTest() {
    r.s.LOCAL_DISPLAY = 1;
    r.s.USER_NAME = "JOHN           ";  // 15 characters as the door information holds it
    r.s.USER_NAME2 = "DOE";
    r.s.CONNECT_SPEED = "14400";
    r.s.STATUS_FIELD = "NEWBIE";
    r.clock.set_time(9, 7, 30);
  }
  Rig r;
};

TEST_F(ConsoleTest, StatusRowsColumnByColumn) {
  r.console.CLR_SCR();
  std::string row24 = r.screen.row_text(24);
  //                 1234567890123456789
  EXPECT_EQ(row24.substr(0, 20), " Brimvale Rally BR2.");
  // "JOHN" + 11 blanks + " DOE (14400)" is 27 characters ending in column 66.
  EXPECT_EQ(row24.substr(39, 27), "JOHN            DOE (14400)");
  EXPECT_EQ(row24[38], ' ');
  EXPECT_EQ(row24.substr(66, 7), " NEWBI ");
  EXPECT_EQ(row24.substr(73, 5), "09:07");
  EXPECT_EQ(row24[78], ' ');
  for (int c = 1; c <= 79; ++c) {
    EXPECT_EQ(r.screen.cell(24, c).fg, 15) << c;
    EXPECT_EQ(r.screen.cell(24, c).bg, 1) << c;
    EXPECT_EQ(r.screen.cell(25, c).fg, 14) << c;
    EXPECT_EQ(r.screen.cell(25, c).bg, 1) << c;
  }
  EXPECT_EQ(r.screen.cell(24, 80).bg, 0);  // column 80 untouched
  EXPECT_EQ(r.screen.row_text(25).substr(0, 79),
            " [F8]=Return to the BBS   [F9]=Display ON/OFF   [F10]=Chat ON   [Esc]=Chat OFF ");
  EXPECT_EQ(r.screen.window_top(), 1);
  EXPECT_EQ(r.screen.window_bottom(), 23);
  EXPECT_EQ(r.screen.row(), 1);
  EXPECT_EQ(r.screen.col(), 1);
  EXPECT_EQ(r.screen.fg(), 7);
}

TEST_F(ConsoleTest, GraphicsCallerBlockGainsGAndStillEndsInColumn66) {
  r.colour.COL1();
  r.console.CLR_SCR();
  EXPECT_EQ(r.screen.row_text(24).substr(36, 30), " JOHN            DOE (14400-G)");
  EXPECT_EQ(r.screen.row_text(24)[66], ' ');
}

TEST_F(ConsoleTest, LongNameKeepsTheTitleAndTheBlockEnd) {
  r.s.USER_NAME2 = std::string(50, 'N');
  r.console.CLR_SCR();
  std::string row24 = r.screen.row_text(24);
  EXPECT_EQ(row24.substr(0, 22), " Brimvale Rally BR2.0 ");
  EXPECT_EQ(row24.substr(57, 9), "N (14400)");
  EXPECT_EQ(row24.substr(22, 36), std::string(36, 'N'));
}

TEST_F(ConsoleTest, ClearSendsFormFeedAndClearsBothScreens) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.piece("old text", 0, true);
  r.sent();
  r.console.CLR_SCR();
  EXPECT_EQ(r.sent(), "\x1b[0;37;40m\f\r\n");
  EXPECT_EQ(r.row(1), "");
  EXPECT_EQ(r.s.OUT_TEXT, "");
  EXPECT_EQ(r.s.OUT_PREFIX, "\x1b[0;37;40m");  // colour 0 queued for the next piece
}

TEST_F(ConsoleTest, WithoutLocalScreenOnlyTheCallerIsCleared) {
  r.s.LOCAL_DISPLAY = 0;
  r.screen.print("sysop's own", true);
  r.console.CLR_SCR();
  EXPECT_EQ(r.sent(), "\f\r\n");
  EXPECT_EQ(r.row(1), "sysop's own");
  EXPECT_EQ(r.row(24), "");
  r.clock.advance(120);
  r.status_clock.SCR_UPDATE();
  EXPECT_EQ(r.row(24), "");
}

TEST_F(ConsoleTest, LocalModeDrawsStatusRowsWhateverTheDisplaySwitch) {
  r.s.LOCAL_DISPLAY = 0;
  r.s.LOCAL_MODE = 1;
  r.console.CLR_SCR();
  EXPECT_EQ(r.screen.row_text(24).substr(0, 15), " Brimvale Rally");
}

TEST_F(ConsoleTest, ClockRedrawsOnlyWhenTheMinuteDigitsChange) {
  auto clock_text = [&] { return r.screen.row_text(24).substr(73, 5); };

  r.piece("first", 0, true);  // the first print of the program redraws at once
  EXPECT_EQ(clock_text(), "09:07");
  r.screen.set_window(1, 25);
  r.screen.locate(24, 74);
  r.screen.print("--:--", false);
  r.screen.set_window(1, 23);
  r.screen.locate(2, 1);

  r.clock.advance(20);  // 09:07:50, same minute
  r.piece("second", 0, true);
  EXPECT_EQ(clock_text(), "--:--");
  r.clock.advance(3600);  // 10:07:50: the minute digits are the same
  r.piece("third", 0, true);
  EXPECT_EQ(clock_text(), "--:--");
  r.clock.advance(15);  // 10:08:05
  r.piece("fourth", 0, true);
  EXPECT_EQ(clock_text(), "10:08");
  EXPECT_EQ(r.row(2), "second");
  EXPECT_EQ(r.row(4), "fourth");  // the cursor came back to the text window
}

TEST_F(ConsoleTest, ClockRedrawRestoresCyanWhenAskedAndQueuesItsSequence) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.RESTORE_CYAN = 1;
  r.piece("x", 4, true);
  EXPECT_EQ(r.sent(), "\x1b[1;31;40m\x1b[1;36;40mx\r\n");
  EXPECT_EQ(r.screen.cell(1, 1).fg, 11);
}

TEST_F(ConsoleTest, TextWindowScrollsAboveTheStatusRows) {
  r.console.CLR_SCR();
  for (int i = 1; i <= 30; ++i) r.piece("line " + std::to_string(i), 0, true);
  EXPECT_EQ(r.row(1), "line 9");
  EXPECT_EQ(r.row(22), "line 30");
  EXPECT_EQ(r.row(23), "");
  EXPECT_EQ(r.screen.row_text(24).substr(0, 15), " Brimvale Rally");
  EXPECT_EQ(r.screen.row_text(25).substr(0, 23), " [F8]=Return to the BBS");
}

}  // namespace
}  // namespace bv::testing
