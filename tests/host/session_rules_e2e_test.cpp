// The real door over a pipe, on a market in a temporary directory: who may use the
// editor, prompts shown again after a warning, listings across their page breaks,
// and a clock that stands before the market's last update.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

std::string door32(const std::string& name, int minutes = 30) {
  std::ostringstream o;
  o << "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\n"
    << name << "\r\n"
    << name << "\r\n100\r\n"
    << minutes << "\r\n0\r\n2\r\n";
  return o.str();
}

struct SessionRules : ::testing::Test {
  SessionRules() { host::init_market(dir.path(), 26, false); }

  // A door for name, through the title and the new member's text to the first
  // command prompt.
  std::unique_ptr<DoorProcess> enter(const std::string& name, std::vector<std::string> env = {}) {
    std::string drop = dir.write("DOOR32.SYS", door32(name));
    auto door = std::make_unique<DoorProcess>(
        std::vector<std::string>{"door", "--dropfile", drop, "--dir", dir.path()},
        DoorProcess::Io::Pipe, std::move(env));
    EXPECT_TRUE(door->wait_for("Press [Enter] To Continue..."));
    door->send("\r\r");
    EXPECT_TRUE(door->wait_for("Command (? for the menu)? "));
    return door;
  }

  TempDir dir;
};

TEST_F(SessionRules, WhoeverSeesTheEditorLineMayUseTheEditorAndOnlyThey) {
  struct Case {
    const char* settings;  // brimvale.cfg's SYSOP_NAME line, or none
    const char* name;
    bool sysop;
  } cases[] = {
      {nullptr, "SYSOP", true},
      {nullptr, "Sysop", false},
      {"SYSOP_NAME = Big Al\n", "Big Al", true},
      {"SYSOP_NAME = Big Al\n", "SYSOP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("brimvale.cfg", c.settings ? c.settings : "");
    auto door = enter(c.name);
    const bool line_shown =
        door->output().find("   E - Brimvale [E]ditor\r\n") != std::string::npos;
    EXPECT_EQ(line_shown, c.sysop);
    door->send("E\r");
    if (c.sysop) {
      EXPECT_TRUE(door->wait_for("Editor command (? for the list)? "));
      door->send("Q\r");
    } else {
      EXPECT_TRUE(door->wait_for("The Brimvale editor is for the sysop only.\r\n"));
    }
    EXPECT_TRUE(door->wait_for("Command (? for the menu)? "));
    door->hang_up();
    EXPECT_EQ(door->finish(), 0);
  }
}

TEST_F(SessionRules, AfterATimeWarningTheWholePromptComesBackInItsColours) {
  std::string drop = dir.write("DOOR32.SYS", door32("Egon Schiele", 3));
  // A caller with graphics: door32() writes 0, so the emulation line is set here.
  std::string bytes = door32("Egon Schiele", 3);
  bytes.replace(bytes.rfind("0\r\n2\r\n"), 1, "1");
  dir.write("DOOR32.SYS", bytes);
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  const std::string c0 = "\x1b[0;37;40m", c3 = "\x1b[1;36;40m", c4 = "\x1b[1;31;40m",
                    c6 = "\x1b[1;33;40m";
  const std::string title = c0 + "Press [" + c6 + "Enter" + c0 + "] To Continue...";
  // Three minutes left: the first warning comes while the title waits.
  ASSERT_TRUE(door.wait_for("CAUTION! [3] minutes remaining before time expires...\r\n" + c0 +
                            "\r\n" + title))
      << door.output();
  door.send("\r\r");
  ASSERT_TRUE(door.wait_for(c3 + "Command (? for the menu)? "));
  door.hang_up();
  EXPECT_EQ(door.finish(), 0);

  // With one idle minute allowed the idle warning comes at once at every wait.
  dir.write("brimvale.cfg", "IDLE_MINUTES = 1\n");
  DoorProcess idle({"door", "--dropfile", drop, "--dir", dir.path()});
  const std::string still =
      c4 + "Are you still there? Press Enter within a minute or the exchange will close.\r\n";
  ASSERT_TRUE(idle.wait_for(still + title));
  idle.send("\r");
  ASSERT_TRUE(idle.wait_for(still + c3 + "Command (? for the menu)? "));
  idle.send("C\r");
  ASSERT_TRUE(idle.wait_for(still + c0 + "Press [" + c6 + "Enter" + c0 + "] to continue..."))
      << idle.output().substr(idle.output().size() - 600);
  idle.send("\rB\r");
  ASSERT_TRUE(idle.wait_for(still + c0 + "Ticker symbol of the issue to buy? "));
  idle.hang_up();
  EXPECT_EQ(idle.finish(), 0);
}

TEST_F(SessionRules, AClockFaultLeavesTheMarketAsItStandsAndTheSessionGoesOn) {
  // The first session records market day 356 (12-22-2026).
  auto first = enter("Jane Smith");
  first->hang_up();
  EXPECT_EQ(first->finish(), 0);
  // A PC whose clock was reset, and one a year behind the market's base year: each
  // a new member who buys, and nothing moved or dated past what the files hold.
  for (const char* clock : {"01-01-1980 10:00:00", "12-31-2025 10:00:00"}) {
    SCOPED_TRACE(clock);
    auto door = enter(std::string("Member ") + clock[1], {std::string("BRIMVALE_CLOCK=") + clock});
    door->send("B;AMR;10\r");
    EXPECT_TRUE(door->wait_for("You bought 10 shares of AMR at $34.25 per\r\n"));
    EXPECT_TRUE(door->wait_for("Command (? for the menu)? "));
    EXPECT_EQ(door->output().find("problem with its files"), std::string::npos);
    door->hang_up();
    EXPECT_EQ(door->finish(), 0);
  }
  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel c;
  c.open(*files, data::kStockFile, data::kStockLength);
  c.get(1);
  EXPECT_EQ(c.num(data::ST_HIGH), 356.0f);
  c.open(*files, data::kTraderFile, data::kTraderLength);
  c.get(3);
  EXPECT_EQ(c.num(data::TR_AUX1), 356.0f);  // joined on the market's own day

  DoorProcess log({"log", "--dir", dir.path()});
  log.finish();
  EXPECT_NE(log.output().find("Clock fault: market day 19724, last update 356\n"),
            std::string::npos);
  EXPECT_NE(log.output().find("Clock fault: market day 36525, last update 356\n"),
            std::string::npos);
  DoorProcess daily({"daily", "--dir", dir.path()}, DoorProcess::Io::Pipe,
                    {"BRIMVALE_CLOCK=01-01-1980 10:00:00"});
  EXPECT_EQ(daily.finish(), 1);
  EXPECT_EQ(daily.output(), "");  // the fault goes to standard error
}

TEST_F(SessionRules, ACountThatHidesATraderKeepsTheDoorFromOverwritingHim) {
  auto first = enter("Jane Smith");
  first->hang_up();
  EXPECT_EQ(first->finish(), 0);
  // The header's trader count lowered by damage: Jane (record 2) lies past it.
  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel c;
  c.open(*files, data::kTraderFile, data::kTraderLength);
  c.get(1);
  c.set(data::TR_COUNT, 1);
  c.put(1);
  c.close();
  std::string drop = dir.write("DOOR32.SYS", door32("Karl Marx"));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  EXPECT_EQ(door.finish(), 1);
  EXPECT_NE(door.output().find("The exchange cannot open today: its market files cannot be used. "
                               "Please tell the sysop."),
            std::string::npos)
      << door.output();
  c.open(*files, data::kTraderFile, data::kTraderLength);
  c.get(2);
  EXPECT_EQ(c.text(data::TR_NAME).substr(0, 10), "Jane Smith");
}

// A value so large that the market's arithmetic cannot carry it keeps the door from
// opening, with the one line a caller reads and the reason in brimvale.err, instead of
// a session that fails half-way through the ranking. Values right at the bound run.
TEST_F(SessionRules, AValueTheArithmeticCannotCarryKeepsTheDoorClosed) {
  auto first = enter("Jane Smith");
  first->send("B;AMR;10\r");
  EXPECT_TRUE(first->wait_for("You bought 10 shares of AMR"));
  EXPECT_TRUE(first->wait_for("Command (? for the menu)? "));
  first->hang_up();
  EXPECT_EQ(first->finish(), 0);
  struct Planted {
    const char* file;
    std::size_t length;
    data::Field field;
  };
  const Planted cash{data::kTraderFile, data::kTraderLength, data::TR_CASH},
      worth{data::kTraderFile, data::kTraderLength, data::TR_NETWORTH},
      ror{data::kTraderFile, data::kTraderLength, data::TR_ROR},
      price{data::kStockFile, data::kStockLength, data::ST_PRICE},
      paid{data::kOwnerFile, data::kOwnerLength, data::OW_PRICE};
  struct Case {
    std::vector<Planted> fields;  // record 2 of its file: Jane, AMR, Jane's holding
    float value;
    const char* reason;  // in brimvale.err; none: the door runs
  } cases[] = {
      {{cash},
       1.7e38f,
       "BVTRADER.dat record 2: the cash of 1.7e+38 is beyond what the market's arithmetic "
       "carries (1e+28 either way)"},
      {{price},
       1.7e38f,
       "BVSTOCKS.dat record 2: the price of 1.7e+38 is beyond what the market's arithmetic "
       "carries (1e+28 either way)"},
      {{paid},
       -2e28f,
       "BVOWNERS.dat record 2: the average price paid of -2e+28 is beyond what the market's "
       "arithmetic carries (1e+28 either way)"},
      {{cash, worth, ror, price, paid}, 1e28f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason ? c.reason : "at the bound");
    TempDir market;
    std::filesystem::copy(dir.path(), market.path(), std::filesystem::copy_options::recursive);
    auto files = platform::make_directory_files(market.path());
    data::RecordChannel ch;
    for (const Planted& p : c.fields) {
      ch.open(*files, p.file, p.length);
      ch.get(2);
      ch.set(p.field, c.value);
      ch.put(2);
    }
    ch.close();
    std::string drop = market.write("DOOR32.SYS", door32("Karl Marx"));
    DoorProcess door({"door", "--dropfile", drop, "--dir", market.path()});
    if (c.reason != nullptr) {
      EXPECT_EQ(door.finish(), 1);
      EXPECT_EQ(door.output(),
                "\r\nThe exchange cannot open today: its market files cannot be used. Please "
                "tell the sysop.\r\n");
      const Bytes err = market.read("brimvale.err");
      EXPECT_NE(std::string(err.begin(), err.end()).find(c.reason), std::string::npos);
      continue;
    }
    ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
    door.send("\r\r");
    ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
    // The account, the ranking, the portfolio, the exchange report and a purchase.
    door.send("I\r\r\rR\r\r\r\rP\r\r\rX\r\r\rB;AMR;10\r\r\rQ\r\r\r");
    EXPECT_EQ(door.finish(), 0);
    EXPECT_EQ(door.output().find("problem with its files"), std::string::npos) << door.output();
    EXPECT_NE(door.output().find("Returning to "), std::string::npos);
  }
}

// ---- listings across their page breaks ----

// A market whose every listing runs past a page: trader 2 is the sysop, traders 3 to
// 26 others, each holding shares of the first issue (AMR); 24 broker messages for the
// sysop and 30 lines in the system log.
void plant_long_listings(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  data::RecordChannel c;
  c.open(*files, data::kTraderFile, data::kTraderLength);
  for (int r = 2; r <= 26; ++r) {
    c.buffer().assign(c.record_length(), 0);
    c.set(data::TR_NAME, r == 2 ? std::string("SYSOP") : "TRADER " + std::to_string(r));
    c.set(data::TR_CASH, 9000.0f + 50.0f * static_cast<float>(r));
    c.set(data::TR_NETWORTH, 10000.0f);
    c.put(static_cast<float>(r));
  }
  c.get(1);
  c.set(data::TR_COUNT, 26);
  c.put(1);
  c.open(*files, data::kOwnerFile, data::kOwnerLength);
  for (int r = 2; r <= 26; ++r) {
    c.buffer().assign(c.record_length(), 0);
    c.set(data::OW_TRADER, static_cast<float>(r));
    c.set(data::OW_ISSUE, 2);
    c.set(data::OW_SHARES, static_cast<float>(r % 5 == 0 ? -r : 10 * r));
    c.set(data::OW_PRICE, 30);
    c.put(static_cast<float>(r));
  }
  c.get(1);
  c.set(data::OW_TRADER, 26);
  c.put(1);
  c.open(*files, data::kMessageFile, data::kMessageLength);
  for (int r = 2; r <= 25; ++r) {
    c.buffer().assign(c.record_length(), 0);
    c.set(data::PM_TRADER, 2);
    c.set(data::PM_TEXT, "Broker message number " + std::to_string(r));
    c.put(static_cast<float>(r));
  }
  c.get(1);
  c.set(data::PM_TRADER, 25);
  c.put(1);
  c.open(*files, data::kLogFile, data::kLogLength);
  for (int r = 2; r <= 31; ++r) {
    c.buffer().assign(c.record_length(), ' ');
    c.set(data::SM_TEXT, "12-21 at 10:00 - Event number " + std::to_string(r));
    c.put(static_cast<float>(r));
  }
  c.get(1);
  c.set(data::SM_COUNT, 31);
  c.put(1);
}

TEST(PagedListings, PrintTheSameLinesWhetherPausesAreAnsweredOrTypedAhead) {
  const std::string pause = "Press [Enter] to continue...";
  const std::string prompt = "\r\nCommand (? for the menu)? ";
  struct Case {
    const char* command;    // with the words it asks for, typed with it
    int pages;              // at least this many
    std::string end;        // what follows the listing when its pauses are answered
    std::string ahead;      // typed after it to skip the pauses...
    std::string ahead_end;  // ... and what then follows the listing
  } cases[] = {
      {"C", 2, prompt, ";?", "Main menu commands:"},
      {"X;AMR", 2, prompt, ";?", "Main menu commands:"},
      {"R", 2, prompt, ";?", "Main menu commands:"},
      {"Z", 3, prompt, ";?", "Main menu commands:"},
      {"M", 2, prompt, ";?", "Main menu commands:"},
      {"A;AMR", 1, prompt, ";?", "Main menu commands:"},
      {"G;AMR", 1, prompt, ";?", "Main menu commands:"},
      {"E;R", 2, "Editor command (? for the list)? ", ";Q", prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The listing as printed with every pause answered, and with words typed ahead
    // (which skip the pauses), each on a fresh copy of the market.
    std::string listing[2];
    int pauses[2] = {0, 0};
    for (int ahead = 0; ahead < 2; ++ahead) {
      TempDir dir;
      host::init_market(dir.path(), 26, false);
      plant_long_listings(dir.path());
      std::string drop = dir.write("DOOR32.SYS", door32("SYSOP"));
      DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
      ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
      door.send("\r");
      ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
      std::string line = c.command + (ahead ? c.ahead : "") + "\r";
      door.send(line);
      ASSERT_TRUE(door.wait_for(line + "\n"));
      const std::string echoed = "Command (? for the menu)? " + line + "\n";
      const std::size_t from = door.output().find(echoed) + echoed.size();
      const std::string& end = ahead ? c.ahead_end : c.end;
      for (;;) {
        int got = door.wait_for_any({pause, end});
        ASSERT_GE(got, 0) << door.output().substr(from);
        if (got == 1) break;
        ++pauses[ahead];
        door.send("\r");
      }
      listing[ahead] = door.output().substr(from);
      listing[ahead].resize(listing[ahead].rfind(end));
      door.hang_up();
      EXPECT_EQ(door.finish(), 0);
    }
    EXPECT_EQ(pauses[1], 0);
    EXPECT_GE(pauses[0] + 1, c.pages);
    // Answered, each pause leaves its prompt and the caller's line end behind.
    std::string answered = listing[0];
    for (std::size_t at; (at = answered.find(pause + "\r\n")) != std::string::npos;)
      answered.erase(at, pause.size() + 2);
    EXPECT_EQ(answered, listing[1]);
  }
}

}  // namespace
}  // namespace bv::testing
