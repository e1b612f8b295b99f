#include "host/session/status_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "host/fake_dialogue.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;

// The console's status rows for a caller, drawn as local play draws them.
struct Rows {
  explicit Rows(const std::string& first, const std::string& last) {
    d.s.LOCAL_MODE = 1;
    d.s.USER_NAME = first + std::string(15 - first.size(), ' ');
    d.s.USER_NAME2 = last;
    d.s.CONNECT_SPEED = "Local";
    d.library->CLR_SCR();
  }
  FakeDialogue d;
};

TEST(StatusRows, MinutesLeftFitBetweenTheProgramAndTheCaller) {
  struct Case {
    std::string first, last;
    int minutes;
    std::string row;  // columns 1 to 40 of row 24
  };
  const Case cases[] = {
      {"ANN", "LEE", 60, " Brimvale Rally BR2.0  60 min left     A"},
      {"ANN", "LEE", 0, " Brimvale Rally BR2.0  0 min left      A"},
      // A longer caller's block leaves less room: the shorter forms, or none.
      {"BARTHOLOMEW", "HIGGINS", 125, " Brimvale Rally BR2.0  125 min     BARTH"},
      {"BARTHOLOMEW", "HIGGINBOTHAMS", 125, " Brimvale Rally BR2.0  125m  BARTHOLOMEW"},
      {"BARTHOLOMEW", "HIGGINBOTHAM-SMYTHE", 125, " Brimvale Rally BR2.0  BARTHOLOMEW     H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Rows r(c.first, c.last);
    platform::LocalScreen& screen = r.d.screen;
    screen.locate(5, 7);
    screen.set_colour(3, 0);
    draw_minutes_left(screen, r.d.s, c.minutes);
    EXPECT_EQ(screen.row_text(24).substr(0, 40), c.row);
    EXPECT_EQ(screen.cell(24, 24).bg, 1);
    // The text window, the cursor and its colour are as they were.
    EXPECT_EQ(screen.window_bottom(), 23);
    EXPECT_EQ(screen.row(), 5);
    EXPECT_EQ(screen.col(), 7);
    EXPECT_EQ(screen.fg(), 3);
  }
  // Fewer minutes after more: the old digits do not linger.
  Rows r("ANN", "LEE");
  draw_minutes_left(r.d.screen, r.d.s, 100);
  draw_minutes_left(r.d.screen, r.d.s, 9);
  EXPECT_EQ(r.d.screen.row_text(24).substr(0, 40), " Brimvale Rally BR2.0  9 min left      A");
}

TEST(StatusRows, NothingIsDrawnBeforeTheConsoleDrewItsRows) {
  FakeDialogue d;
  draw_minutes_left(d.screen, d.s, 30);
  hide_chat_keys(d.screen);
  EXPECT_EQ(d.screen.row_text(24), std::string(80, ' '));
  EXPECT_EQ(d.screen.row_text(25), std::string(80, ' '));
}

TEST(StatusRows, LocalPlaysLegendHasNoChatKeys) {
  Rows r("ANN", "LEE");
  hide_chat_keys(r.d.screen);
  const std::string row = r.d.screen.row_text(25);
  EXPECT_EQ(row.substr(0, 46), " [F8]=Return to the BBS   [F9]=Display ON/OFF ");
  EXPECT_EQ(row.find_first_not_of(' ', 46), std::string::npos) << row;
  EXPECT_EQ(r.d.screen.cell(25, 60).bg, 1);
}

TEST(StatusRows, MinutesLeftTextFitsItsRoom) {
  EXPECT_EQ(minutes_left_text(45, 12), "45 min left");
  EXPECT_EQ(minutes_left_text(45, 6), "45 min");
  EXPECT_EQ(minutes_left_text(45, 3), "45m");
  EXPECT_EQ(minutes_left_text(4500, 3), "");
  EXPECT_EQ(minutes_left_text(-3, 12), "0 min left");
}

}  // namespace
}  // namespace bv::host
