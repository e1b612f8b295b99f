// The call and put boards on a fixed day, with the values of the option formulas.
#include "bvsubs/reports/option_boards.h"

#include <gtest/gtest.h>

#include "fakes/rig.h"
#include "reports/report_fixture.h"

namespace bv::testing {
namespace {

struct OptionBoardsTest : ::testing::Test {
  Rig r;
  data::Calendar calendar{r.s, r.clock};
  market::OptionValue value{r.s};
  reports::OptionBoards boards{r.s, r.printer, calendar, value};

  void SetUp() override {
    r.colour.COL0();
    // 20 November of a common year: the series expire on 15 December (25 days),
    // 15 January (56) and 15 February (87).
    r.clock.set_date(11, 20, 2025);
    r.s.SHARE_PRICE = 45.5f;
    r.s.OPTION_BIAS = 0;
  }
};

TEST_F(OptionBoardsTest, CallBoardAcrossTheYearEnd) {
  boards.CALS();
  const std::vector<std::string> expected = {
      "   Call   Expir   Price   Expir   Price   Expir   Price",
      "    40     DEC    6.625    JAN    8.125    FEB    9.500    ",
      "    50     DEC    0.625    JAN    1.500    FEB    2.375    ",
      "    60     DEC    0.125    JAN    0.250    FEB    0.375    ",
      "",
  };
  EXPECT_EQ(lines_of(r.sent()), expected);
  EXPECT_EQ(r.s.STRIKE_PRICE, 60.0f);
  EXPECT_EQ(r.s.REC_NO, 3.0f);
  EXPECT_EQ(r.s.MONTH_NAME, "FEB");
  EXPECT_EQ(r.s.DAYS_LEFT, 87.0f);
  EXPECT_EQ(r.s.SHARE_PRICE, 45.5f);
}

TEST_F(OptionBoardsTest, PutBoardHasTheSameStrikesAndMonths) {
  boards.PUTS();
  const std::vector<std::string> expected = {
      "   Put    Expir   Price   Expir   Price   Expir   Price",
      "    40     DEC    0.375    JAN    1.000    FEB    1.625    ",
      "    50     DEC    5.750    JAN    7.375    FEB    9.000    ",
      "    60     DEC   16.000    JAN   18.000    FEB   19.875    ",
      "",
  };
  EXPECT_EQ(lines_of(r.sent()), expected);
}

TEST_F(OptionBoardsTest, CheapIssueStartsAtStrikeZeroAndAtTheMoneyIsOutOfTheMoney) {
  r.clock.set_date(5, 1, 2025);  // the first series expires on 15 May, 14 days on
  r.s.SHARE_PRICE = 7.0f;
  boards.CALS();
  std::vector<std::string> lines = lines_of(r.sent());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 23), "     0     MAY    7.000");
  EXPECT_EQ(lines[2].substr(0, 6), "    10");
  EXPECT_EQ(lines[3].substr(0, 6), "    20");

  r.s.SHARE_PRICE = 50.0f;
  r.clock.set_date(5, 15, 2025);  // expiry day of the May series: the board offers JUN
  boards.CALS();
  lines = lines_of(r.sent());
  // Strike 50 at a price of 50 takes the out-of-the-money rule: floor(12.5 x 31 / 30)
  // = 12 eighths for the June series.
  EXPECT_EQ(lines[1].substr(0, 23), "    50     JUN    1.500");
  EXPECT_EQ(lines[3].substr(0, 6), "    70");
}

TEST_F(OptionBoardsTest, RowPiecesCarryTheirColours) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  boards.PUTS();
  const std::string c0 = "\x1b[0;37;40m", c2 = "\x1b[1;32;40m", c3 = "\x1b[1;36;40m",
                    c4 = "\x1b[1;31;40m";
  std::vector<std::string> lines = lines_of(r.sent());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], c2 + "    60" + c0 + "     " + c4 + "DEC" + c0 + "  " + c3 + " 16.000" + c0 +
                          "    " + c4 + "JAN" + c0 + "  " + c3 + " 18.000" + c0 + "    " + c4 +
                          "FEB" + c0 + "  " + c3 + " 19.875" + c0 + "    " + c0);
}

}  // namespace
}  // namespace bv::testing
