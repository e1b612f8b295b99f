// The exchange report as the caller receives it, from a market on disk.
#include "bvsubs/reports/exchange_report.h"

#include <gtest/gtest.h>

#include <functional>

#include "bvsubs/data/market_files.h"
#include "reports/report_fixture.h"
#include "store/journal.h"

namespace bv::testing {
namespace {

const std::string kRule = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

struct ExchangeReportTest : MarketFixture {
  reports::ExchangeReport report{r.s, ch, r.printer};
};

TEST_F(ExchangeReportTest, ListsEveryHolderInFourSectionsInRecordOrder) {
  populate();
  r.colour.COL0();
  select_issue(2);
  r.s.FOUND_FLAG = 0;
  report.XRPT();

  const std::vector<std::string> expected = {
      kRule,
      "   BVR   Brimvale Rail               ",
      "   60 Day Hi: 52.25   60 Day Lo: 38.125   Current: 45.5",
      "   Shares Outstanding: 1500   Market Value: $68250.00",
      "",
      "   Long Positions",
      "       100 shares owned by " + name25("ALICE ANDERS"),
      "        25 shares owned by " + name25("ALICE ANDERS"),
      "",
      "   Short Positions",
      "        50 shares shorted by " + name25("BOB BAKER"),
      "        20 shares shorted by " + name25("CAROL CHEN"),
      "",
      "   Call Options",
      "         5 DEC  50 call options owned by " + name25("ALICE ANDERS"),
      "         2 ??? %1000 call options owned by " + name25("CAROL CHEN"),
      "",
      "   Put Options",
      "         3 JAN  40 put options owned by " + name25("BOB BAKER"),
      kRule,
      "",
  };
  EXPECT_EQ(lines_of(r.sent()), expected);

  EXPECT_EQ(r.s.FOUND_FLAG, 1.0f);
  EXPECT_EQ(r.s.ISSUE_OUTSTANDING, 1500.0f);
  // The last line printed leaves its option behind, and the trader buffer on its holder.
  EXPECT_EQ(r.s.TRADE_QTY, 3.0f);
  EXPECT_EQ(r.s.EXPIRY_MONTH, 1.0f);
  EXPECT_EQ(r.s.STRIKE_PRICE, 40.0f);
  EXPECT_EQ(r.s.MONTH_NAME, "JAN");
  EXPECT_EQ(ch[data::kTraders].text(data::TR_NAME), name25("BOB BAKER"));
}

TEST_F(ExchangeReportTest, IssueWithoutHoldersOrSharesGetsQuoteOnly) {
  populate();
  select_issue(4);
  r.s.FOUND_FLAG = 7;  // untouched by a report that lists nobody
  report.XRPT();

  const std::vector<std::string> expected = {
      kRule,
      "   EMP   Empty Works                 ",
      "   60 Day Hi: 8   60 Day Lo: .5   Current: 7.5",
      "   Shares Outstanding: 0",
      kRule,
      "",
  };
  EXPECT_EQ(lines_of(r.sent()), expected);
  EXPECT_EQ(r.s.FOUND_FLAG, 7.0f);
}

TEST_F(ExchangeReportTest, AnIssueSoldShortOnBalanceHasNoSharesOutstanding) {
  // The stored count is the traders' net position; shown, it is never below 0.
  for (float stored : {-10.0f, -0.5f}) {
    auto& c = ch[data::kStocks];
    c.get(4);
    c.set(data::ST_OUTSTANDING, stored);
    c.put(4);
    select_issue(4);
    report.XRPT();
    EXPECT_EQ(lines_of(r.sent())[3], "   Shares Outstanding: 0");
    EXPECT_EQ(r.s.ISSUE_OUTSTANDING, stored);
  }
}

TEST_F(ExchangeReportTest, EmptyFilesListNobodyAndLeaveTheBuffersOnTheirHeaders) {
  select_issue(3);
  ch[data::kTraders].get(1);
  report.XRPT();
  const std::vector<std::string> lines = lines_of(r.sent());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "   Shares Outstanding: 30   Market Value: $36000.00");
  EXPECT_EQ(ch[data::kTraders].num(data::TR_COUNT), 1.0f);
  EXPECT_EQ(ch[data::kOwners].num(data::OW_TRADER), 1.0f);
}

TEST_F(ExchangeReportTest, EachPieceCarriesItsColour) {
  populate();
  select_issue(2);
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  report.XRPT();
  const std::string c0 = "\x1b[0;37;40m", c1 = "\x1b[1;34;40m", c2 = "\x1b[1;32;40m",
                    c3 = "\x1b[1;36;40m", c4 = "\x1b[1;31;40m", c5 = "\x1b[1;35;40m",
                    c7 = "\x1b[1;37;40m", c8 = "\x1b[1;30;47m";
  const std::vector<std::string> lines = lines_of(r.sent());
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], c1 + kRule);
  EXPECT_EQ(lines[1], c7 + "   BVR  " + c8 + " Brimvale Rail               " + c0);
  EXPECT_EQ(lines[2], c0 + "   60 Day Hi:" + c2 + " 52.25" + c0 + "   60 Day Lo:" + c4 + " 38.125" +
                          c0 + "   Current:" + c7 + " 45.5");
  EXPECT_EQ(lines[3], c0 + "   Shares Outstanding:" + c3 + " 1500" + c0 + "   Market Value: $" +
                          c2 + "68250.00");
  EXPECT_EQ(lines[9], c4 + "   Short " + c0 + "Positions");
  EXPECT_EQ(lines[14], c0 + "     " + c5 + "    5" + c3 + " DEC " + c3 + " 50" + c0 +
                           " call options owned by " + c7 + name25("ALICE ANDERS"));
}

// A holder line meets its page break before anything of it is read: the name shows
// the trader as he stands after the break (the caller's wait puts the buffers back,
// as the session's does), and a listing stopped there leaves the shared fields on
// the line before it.
TEST_F(ExchangeReportTest, AHolderLineIsReadAfterItsPageBreak) {
  populate();
  r.colour.COL0();
  select_issue(2);
  struct Stopped {};
  // page 14 breaks before the first call line, page 15 before the second.
  for (int page : {14, 15}) {
    r.s.EXPIRY_MONTH = 99;
    r.s.MONTH_NAME = "none";
    r.s.STRIKE_PRICE = -1;
    r.printer.set_pager(
        [&] {
          const data::KeptBuffers kept(ch);
          trader(2, "ALICE ZED");
          trader(4, "CAROL ZED");
          throw Stopped{};
        },
        page);
    EXPECT_THROW(report.XRPT(), Stopped);
    r.printer.clear_pager();
    const auto lines = lines_of(r.sent());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(page)) << page;
    EXPECT_EQ(r.s.OUT_TEXT, "     ");
    EXPECT_EQ(r.s.COLOR_NO, 0.0f);
    if (page == 14) {
      EXPECT_EQ(lines.back(), "   Call Options");
      EXPECT_EQ(r.s.TRADE_QTY, 5.0f);
      EXPECT_EQ(r.s.FMT_VALUE, 20.0f);  // the last short line's count
      EXPECT_EQ(r.s.FMT_MASK, "#####");
      EXPECT_EQ(r.s.EXPIRY_MONTH, 99.0f);
      EXPECT_EQ(r.s.MONTH_NAME, "none");
      EXPECT_EQ(r.s.STRIKE_PRICE, -1.0f);
      EXPECT_EQ(ch[data::kTraders].text(data::TR_NAME), name25("CAROL CHEN"));
    } else {
      EXPECT_EQ(lines.back(), "         5 DEC  50 call options owned by " + name25("ALICE ANDERS"));
      EXPECT_EQ(r.s.TRADE_QTY, 2.0f);
      EXPECT_EQ(r.s.FMT_VALUE, 50.0f);  // the strike before it
      EXPECT_EQ(r.s.FMT_MASK, "###");
      EXPECT_EQ(r.s.EXPIRY_MONTH, 12.0f);
      EXPECT_EQ(r.s.MONTH_NAME, "DEC");
      EXPECT_EQ(r.s.STRIKE_PRICE, 50.0f);
      EXPECT_EQ(ch[data::kTraders].text(data::TR_NAME), name25("ALICE ANDERS"));
    }
    // Put the names back for the next round.
    trader(2, "ALICE ANDERS");
    trader(4, "CAROL CHEN");
    select_issue(2);
    r.sent();
  }

  // A wait that goes on: the line after it names the trader as he stands then.
  r.printer.set_pager(
      [&] {
        const data::KeptBuffers kept(ch);
        trader(2, "ALICE ZED");
      },
      14);
  report.XRPT();
  r.printer.clear_pager();
  const auto lines = lines_of(r.sent());
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[14], "         5 DEC  50 call options owned by " + name25("ALICE ZED"));
  EXPECT_EQ(r.s.FMT_VALUE, 40.0f);  // the last put's strike
  EXPECT_EQ(r.s.FMT_MASK, "###");
}

// The report over the journaled files a door reads through (a cache of the files'
// blocks), beside the plain files above, which another node writes meanwhile.
struct JournaledExchangeReportTest : ExchangeReportTest {
  store::JournaledFiles journaled{*fs};
  data::Channels jch{journaled};
  reports::ExchangeReport jreport{r.s, jch, r.printer};

  void SetUp() override {
    ExchangeReportTest::SetUp();
    populate();
    data::MarketFiles(r.s, jch).XDAT();
    r.colour.COL0();
    r.s.ISSUE_REC = 2;
    jch[data::kStocks].get(2);
    r.sent();
  }
  // The report with a page every page lines; at the first page break another node
  // writes (through the plain files) and the door drops its cache, as it does when
  // the market's change stamp has moved.
  std::vector<std::string> with_page_break(int page, const std::function<void()>& other_node) {
    int breaks = 0;
    r.printer.set_pager(
        [&] {
          if (breaks++ > 0) return;
          other_node();
          journaled.invalidate_caches();
        },
        page);
    jreport.XRPT();
    r.printer.clear_pager();
    return lines_of(r.sent());
  }
  std::vector<std::string> section(const std::vector<std::string>& lines,
                                   const std::string& header) {
    auto at = std::find(lines.begin(), lines.end(), header);
    auto end = std::find(at, lines.end(), "");
    return {at, std::min(end, lines.end() - 2)};
  }
};

TEST_F(JournaledExchangeReportTest, ListsAndLeavesEverythingAsOverThePlainFiles) {
  select_issue(2);
  report.XRPT();
  const std::string plain = r.sent();
  const State after_plain = r.s;

  r.s.ISSUE_REC = 2;
  jch[data::kStocks].get(2);
  jreport.XRPT();
  EXPECT_EQ(r.sent(), plain);
  EXPECT_EQ(r.s.REC_NO, after_plain.REC_NO);
  EXPECT_EQ(r.s.TRADE_QTY, after_plain.TRADE_QTY);
  EXPECT_EQ(r.s.FOUND_FLAG, 1.0f);
  for (int c : {data::kOwners, data::kOptions, data::kTraders})
    EXPECT_EQ(jch[c].buffer(), ch[c].buffer()) << "channel " << c;

  // Page breaks with nobody writing in between change nothing either.
  EXPECT_EQ(with_page_break(3, [] {}), lines_of(plain));
}

TEST_F(JournaledExchangeReportTest, ASectionAfterAnotherNodesWriteShowsTheRecordsAsTheyStandThen) {
  // The break comes before Alice's second long line: Bob's short position becomes a
  // long one and Alice's first block a short one. The long section has read both
  // records already; the short section reads them again.
  const auto lines = with_page_break(7, [&] {
    holding(3, 3, 2, 60, 48.0f);
    holding(2, 2, 2, -70, 40.5f);
  });
  EXPECT_EQ(section(lines, "   Long Positions"),
            (std::vector<std::string>{"   Long Positions",
                                      "       100 shares owned by " + name25("ALICE ANDERS"),
                                      "        25 shares owned by " + name25("ALICE ANDERS")}));
  EXPECT_EQ(section(lines, "   Short Positions"),
            (std::vector<std::string>{"   Short Positions",
                                      "        70 shares shorted by " + name25("ALICE ANDERS"),
                                      "        20 shares shorted by " + name25("CAROL CHEN")}));
}

TEST_F(JournaledExchangeReportTest, TheSecondSectionReadsOnFromWhereAnotherNodeWrote) {
  option(8, 4, 2, 6, 3, 45, "PU");  // Carol's puts, behind Bob's
  count(data::kOptions, data::OP_TRADER, 8);
  journaled.invalidate_caches();
  data::MarketFiles(r.s, jch).XDAT();
  r.s.ISSUE_REC = 2;
  jch[data::kStocks].get(2);
  // The break comes before Bob's put line, with his record read: the records behind
  // it are read after the other node's write, Carol's too.
  const auto lines = with_page_break(18, [&] {
    option(6, 3, 2, 4, 2, 45, "PU");
    option(8, 4, 2, 9, 3, 45, "PU");
    option(3, 3, 2, 0, 1, 40, "PU");
  });
  EXPECT_EQ(section(lines, "   Put Options"),
            (std::vector<std::string>{
                "   Put Options", "         3 JAN  40 put options owned by " + name25("BOB BAKER"),
                "         4 FEB  45 put options owned by " + name25("BOB BAKER"),
                "         9 MAR  45 put options owned by " + name25("CAROL CHEN")}));
  EXPECT_EQ(r.s.TRADE_QTY, 9.0f);
  EXPECT_EQ(jch[data::kOptions].num(data::OP_COUNT), 9.0f);  // the last record, as read
}

}  // namespace
}  // namespace bv::testing
