// The game's rules through the real door and the real daily update, on a market in a
// temporary directory: what an account carries and how a quantity is asked for, one
// figure of the account on every screen, option series settled at their expiry day's
// price and never offered again by a clock set back, and the clock judged from a
// market's first day.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "host/market/history_slots.h"
#include "host/sixty_traders.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

const std::string kPrompt = "Command (? for the menu)? ";
constexpr float kAmr = 2.0f;  // the first issue of a new market, at 34.25

std::string door32(const std::string& name) {
  std::ostringstream o;
  o << "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\n"
    << name << "\r\n"
    << name << "\r\n100\r\n30\r\n0\r\n2\r\n";
  return o.str();
}

struct GameRules : ::testing::Test {
  // A door for a new member name, through the title and the new member's text to the
  // first command prompt; clock, when given, is the door's BRIMVALE_CLOCK.
  std::unique_ptr<DoorProcess> enter(const std::string& name, const std::string& clock = "") {
    std::string drop = dir.write("DOOR32.SYS", door32(name));
    std::vector<std::string> env;
    if (!clock.empty()) env.push_back("BRIMVALE_CLOCK=" + clock);
    auto door = std::make_unique<DoorProcess>(
        std::vector<std::string>{"door", "--dropfile", drop, "--dir", dir.path()},
        DoorProcess::Io::Pipe, env);
    EXPECT_TRUE(door->wait_for("Press [Enter] To Continue..."));
    door->send("\r\r");
    EXPECT_TRUE(door->wait_for(kPrompt));
    return door;
  }
  static void leave(DoorProcess& door) {
    door.send("Q\r");
    door.hang_up();
    EXPECT_EQ(door.finish(), 0);
  }
  // A `brimvale` command on the market at clock: its exit code, its output in out.
  int run(const std::string& command, const std::string& clock, std::string* out = nullptr) {
    DoorProcess p({command, "--dir", dir.path()}, DoorProcess::Io::Pipe,
                  {"BRIMVALE_CLOCK=" + clock}, true);
    const int code = p.finish();
    if (out != nullptr) *out = p.output();
    return code;
  }
  float field(const char* file, std::size_t length, float record, const data::Field& f) {
    auto files = platform::make_directory_files(dir.path());
    data::RecordChannel c;
    c.open(*files, file, length);
    c.get(record);
    return c.num(f);
  }
  float trader(float record, const data::Field& f) {
    return field(data::kTraderFile, data::kTraderLength, record, f);
  }
  float stock(float record, const data::Field& f) {
    return field(data::kStockFile, data::kStockLength, record, f);
  }

  TempDir dir;
};

struct InitMarket : GameRules {
  InitMarket() { host::init_market(dir.path(), 26, false); }
};

// A share purchase, a short sale and an option purchase by a new trader: one statement
// of the account before the quantity, a quantity over the most asked again, and the
// most booked leaves the margin debit within the net worth.
TEST_F(InitMarket, ATradeTakesAtMostWhatLeavesTheBuyingPowerAtZeroOrMore) {
  struct Case {
    const char* name;
    const char* keys;       // up to the quantity
    const char* statement;  // the first line of the two
    const char* most;
    const char* over;
    const char* question;
    const char* booked;
  };
  const Case cases[] = {
      {"Ada Buyer", "B;AMR\r", "AMR is at $34.25 a share.", "535", "536", "How many shares? ",
       "You bought 535 shares of AMR at $34.25 per"},
      {"Ben Shorter", "S;AMR\r",
       "You hold no shares of AMR: this is a short sale at $34.25 a share.", "181", "182",
       "How many shares? ", "You sold short 181 shares of AMR at $34.25 per"},
      {"Cy Caller", "O;AMR;C;JAN;30\r", "One JAN 30 call on AMR costs $5.00.", "1941", "1942",
       "How many options? ", "You bought 1941 options on AMR at $5 per"},
  };
  float record = 2.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto door = enter(c.name);
    const std::size_t from = door->output().size();
    door->send(c.keys);
    ASSERT_TRUE(door->wait_for(c.question));
    const std::string asked = door->output().substr(from);
    const std::string statement = std::string(c.statement) +
                                  "\r\nYour margin buying power of $20000.00 pays for up to " +
                                  c.most + ".\r\n";
    EXPECT_NE(asked.find(statement), std::string::npos) << asked;
    EXPECT_EQ(asked.find("You Have"), std::string::npos) << asked;
    const std::string noun = c.question == std::string("How many shares? ") ? "shares" : "options";
    door->send(std::string(c.over) + "\r");
    ASSERT_TRUE(door->wait_for(std::string(c.over) + "\r\nPlease give a number of " + noun +
                               " from 1 to " + c.most + ".\r\n" + c.question))
        << door->output().substr(from);
    door->send(std::string(c.most) + "\r");
    ASSERT_TRUE(door->wait_for(c.booked)) << door->output().substr(from);
    ASSERT_TRUE(door->wait_for(kPrompt));
    // Nothing more is carried now: the statement says so and no quantity is asked.
    const std::size_t again = door->output().size();
    door->send(c.keys);
    ASSERT_TRUE(door->wait_for(" pays for up to 0.\r\n"));
    ASSERT_TRUE(door->wait_for(kPrompt));
    EXPECT_EQ(door->output().find(c.question, again), std::string::npos);
    leave(*door);
    const float cash = trader(record, data::TR_CASH);
    record = record + 1.0f;
    // What the positions would fetch or cost now, as the account values them.
    const float positions = c.name[0] == 'A'   ? 535.0f * 34.25f * 0.97f
                            : c.name[0] == 'B' ? -181.0f * 34.25f * 1.03f
                                               : 1941.0f * 5.0f * 0.97f;
    const float networth = cash + positions;
    // A debit within the net worth; options paid from cash.
    EXPECT_GE(cash, c.name[0] == 'C' ? 0.0f : -networth);
  }
}

TEST_F(InitMarket, ASaleOfMoreThanIsHeldIsAskedAgainAndEnterOrThreeAnswersLeave) {
  auto door = enter("Dora Seller");
  door->send("B;AMR;10\r");
  ASSERT_TRUE(door->wait_for(kPrompt));
  const std::string wanted = "Please give a number of shares from 1 to 10.\r\nHow many shares? ";
  door->send("S;AMR\r");
  ASSERT_TRUE(door->wait_for("you can sell up to 10.\r\nHow many shares? "));
  door->send("11\r");
  ASSERT_TRUE(door->wait_for("11\r\n" + wanted));
  door->send("\r");  // Enter leaves
  ASSERT_TRUE(door->wait_for(kPrompt));
  // Three answers in all; the next line is a command again, not a fourth answer.
  door->send("S;AMR\r11\r12\r20\r");
  ASSERT_TRUE(
      door->wait_for("20\r\nPlease give a number of shares from 1 to 10.\r\n\r\n" + kPrompt))
      << ::testing::PrintToString(door->output().substr(door->output().size() - 200));
  door->send("S;AMR;10\r");
  ASSERT_TRUE(door->wait_for("You sold 10 shares of AMR at $34.25 per"));
  ASSERT_TRUE(door->wait_for(kPrompt));
  leave(*door);
}

// After a purchase the stored net worth (less only the commission) and the account's
// value differ; the account screen, the ranking's own line and its table show one.
TEST_F(InitMarket, TheAccountScreenAndTheRankingShowOneFigure) {
  seed_sixty_traders(dir.path());
  auto door = enter("Nellie Bly");
  door->send("B;AMR;10\r");
  ASSERT_TRUE(door->wait_for(kPrompt));
  std::size_t from = door->output().size();
  door->send("I\r");
  ASSERT_TRUE(door->wait_for(kPrompt));
  const std::string status = door->output().substr(from);
  // 9647.225 in cash and 10 AMR at 34.25 x 0.97: one day in, -75.01 % a year.
  EXPECT_NE(status.find("    9979.45 :Net Worth\r\n     -75.01 :ROR(% per annum)\r\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("   You Have $9647.23 Cash And Stock/Options Worth $332.23.\r\n"),
            std::string::npos)
      << status;
  EXPECT_FLOAT_EQ(trader(61.0f, data::TR_NETWORTH), 9979.45f);
  from = door->output().size();
  door->send("R\r");
  ASSERT_TRUE(door->wait_for("Press [Enter] to continue..."));
  const std::string first_page = door->output().substr(from);
  EXPECT_NE(
      first_page.find("You are ranked 60 of 60: net worth $9979.45, return -75.01 % p.a.\r\n"),
      std::string::npos)
      << first_page;
  do door->send("\r");
  while (door->wait_for_any({"Press [Enter] to continue...", kPrompt}) == 0);
  const std::string ranking = door->output().substr(from);
  const std::size_t row = ranking.find(" 60.  Nellie Bly ");
  ASSERT_NE(row, std::string::npos) << ranking;
  EXPECT_EQ(ranking.substr(row, ranking.find('\r', row) - row),
            " 60.  Nellie Bly                      9979.45       -75.01");
  leave(*door);
}

// A series expiring on the 15th of February, bought in December: the board updates on
// the 14th and next on the 17th, and the calls settle at the 15th's price. A door whose
// clock then says the 13th offers neither that series nor any trade in it.
TEST_F(InitMarket, AnExpiredSeriesSettlesAtItsDaysPriceAndIsNotOfferedAgain) {
  auto door = enter("Ed Expiry");  // 12-22-2026: the market's day 356
  door->send("O;AMR;C;FEB;30;10\r");
  ASSERT_TRUE(door->wait_for("   The series: FEB 30 calls on AMR.\r\n"));
  ASSERT_TRUE(door->wait_for(kPrompt));
  leave(*door);
  const float cash = trader(2.0f, data::TR_CASH);

  ASSERT_EQ(run("daily", "02-14-2027 06:00:00"), 0);
  std::string out;
  ASSERT_EQ(run("daily", "02-17-2027 06:00:00", &out), 0);
  EXPECT_NE(out.find("Market day 413: 3 day(s) of price moves"), std::string::npos) << out;
  EXPECT_NE(out.find("1 option position(s) settled"), std::string::npos) << out;
  const int today = host::today_slot(stock(1.0f, data::ST_HIST_INDEX));
  const float on_15th = stock(kAmr, data::ST_HIST(host::slot_days_before(today, 2)));
  EXPECT_FLOAT_EQ(trader(2.0f, data::TR_CASH), cash + 10.0f * std::max(0.0f, on_15th - 30.0f));

  // A clock set back before the last update: the session goes on, the expired series
  // is not offered or traded.
  door = enter("Fay Fault", "02-13-2027 10:00:00");
  const std::size_t from = door->output().size();
  door->send("O;AMR;C\r");
  ASSERT_TRUE(door->wait_for("Expiry month (MAR or APR)? "));
  EXPECT_NE(door->output().find("   The FEB series has expired: it is not traded.\r\n", from),
            std::string::npos);
  door->send("FEB\r");
  ASSERT_TRUE(door->wait_for("Please choose one of the months MAR or APR.\r\n"));
  door->send("\r");
  ASSERT_TRUE(door->wait_for(kPrompt));
  leave(*door);
}

// `init` dates the market: a daily update with a clock before that day, or more than a
// year after it, runs nothing; the next right one moves the one day since.
TEST_F(GameRules, TheClockIsJudgedFromTheDayTheMarketWasMade) {
  ASSERT_EQ(run("init", "12-22-2026 09:00:00"), 0);
  EXPECT_EQ(stock(1.0f, data::ST_LAST_UPDATE), 356.0f);
  const float price = stock(kAmr, data::ST_PRICE);
  struct Case {
    const char* clock;
    const char* fault;
  };
  const Case cases[] = {
      {"12-15-2026 09:00:00",
       "today's date gives market day 349, before the last daily update (day 356)"},
      {"01-05-2028 09:00:00",
       "today's date gives market day 735, more than a year after the last daily update (day "
       "356)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    std::string out;
    EXPECT_EQ(run("daily", c.clock, &out), 1);
    EXPECT_NE(out.find(c.fault), std::string::npos) << out;
    EXPECT_EQ(stock(1.0f, data::ST_LAST_UPDATE), 356.0f);
    EXPECT_EQ(stock(kAmr, data::ST_PRICE), price);
  }
  std::string out;
  EXPECT_EQ(run("daily", "12-23-2026 06:00:00", &out), 0);
  EXPECT_NE(out.find("Market day 357: 1 day(s) of price moves"), std::string::npos) << out;
}

}  // namespace
}  // namespace bv::testing
