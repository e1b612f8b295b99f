// The real door over a pipe, as a caller plays it: a listing stopped at a pause, a
// long ranking that says first where the caller stands, a typo at a question asked
// again, and a session ended by its time limit that says why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "host/sixty_traders.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

const std::string kPause = "Press [Enter] to continue...";
const std::string kPrompt = "Command (? for the menu)? ";

struct DoorComfort : ::testing::Test {
  DoorComfort() { host::init_market(dir.path(), 26, false); }

  std::string drop(const std::string& name, int minutes) {
    std::ostringstream o;
    o << "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\n"
      << name << "\r\n"
      << name << "\r\n100\r\n"
      << minutes << "\r\n0\r\n2\r\n";
    return dir.write("DOOR32.SYS", o.str());
  }

  // A new member through the title and the new member's text to the first prompt.
  std::unique_ptr<DoorProcess> enter(const std::string& name, int minutes = 30) {
    auto door = std::make_unique<DoorProcess>(
        std::vector<std::string>{"door", "--dropfile", drop(name, minutes), "--dir", dir.path()});
    EXPECT_TRUE(door->wait_for("Press [Enter] To Continue..."));
    door->send("\r\r");
    EXPECT_TRUE(door->wait_for(kPrompt));
    return door;
  }

  // Output from the last time text appeared.
  static std::string after_last(const DoorProcess& door, const std::string& text) {
    const std::string& out = door.output();
    std::size_t at = out.rfind(text);
    return at == std::string::npos ? std::string() : out.substr(at + text.size());
  }

  TempDir dir;
};

TEST_F(DoorComfort, NQOrEscAtAListingsPauseStopsItAndThePromptReturns) {
  auto door = enter("Ida Pfeiffer");
  // The quotes fill more than a page: each key stops them at their first pause.
  for (const std::string key : {"N", "q", "\x1b"}) {
    SCOPED_TRACE(key == "\x1b" ? "Esc" : key);
    door->send("C\r");
    ASSERT_TRUE(door->wait_for(kPause));
    door->send(key);  // one key, no Enter
    ASSERT_TRUE(door->wait_for(kPrompt));
    // Nothing of the second page came after the pause: the key, the line end, and
    // the command prompt.
    const std::string echo = key == "\x1b" ? "" : key == "N" ? "N" : "Q";
    EXPECT_EQ(after_last(*door, kPause), echo + "\r\n\r\n" + kPrompt);
  }
  // Enter alone still goes on to the end of the listing.
  door->send("C\r");
  int pauses = 0;
  for (;;) {
    int got = door->wait_for_any({kPause, kPrompt});
    ASSERT_GE(got, 0);
    if (got == 1) break;
    ++pauses;
    door->send("\r");
  }
  EXPECT_GE(pauses, 1);
  door->send("Q\r");
  door->hang_up();
  EXPECT_EQ(door->finish(), 0);
}

TEST_F(DoorComfort, ASixtyTraderRankingShowsTheCallersPlaceBeforeItsFirstPause) {
  // 59 traders: TRADER 21 to 60 gain, TRADER 20 stands even, the rest lose.
  seed_sixty_traders(dir.path());
  auto door = enter("Nellie Bly");  // the 60th, with $10,000 and no return yet
  const std::size_t from = door->output().size();
  door->send("R\r");
  ASSERT_TRUE(door->wait_for(kPause));
  const std::string first_page = door->output().substr(from);
  const std::string mine = "You are ranked 42 of 60: net worth $10000.00, return 0.00 % p.a.";
  ASSERT_NE(first_page.find(mine), std::string::npos) << first_page;
  EXPECT_LT(first_page.find(mine), first_page.find("Traders ranked by annualised rate"));
  // Stopped at its second pause.
  door->send("\r");
  ASSERT_TRUE(door->wait_for(kPause));
  door->send("N");
  ASSERT_TRUE(door->wait_for(kPrompt));
  EXPECT_EQ(after_last(*door, kPause), "N\r\n\r\n" + kPrompt);
  EXPECT_EQ(door->output().find(" 60.  ", from), std::string::npos);
  door->send("Q\r");
  door->hang_up();
  EXPECT_EQ(door->finish(), 0);
}

TEST_F(DoorComfort, ATypoAtHowManySharesIsAskedAgainAndTheTradeIsBooked) {
  auto door = enter("Freya Stark");
  door->send("B\r");
  ASSERT_TRUE(door->wait_for("Ticker symbol of the issue to buy? "));
  door->send("AMR\r");
  // Before the quantity: the price and the most the account carries (each share
  // takes 34.25 x 1.09 of the buying power: 20000 / 37.3325 = 535.7).
  ASSERT_TRUE(door->wait_for("How many shares? "));
  const std::string before = door->output();
  EXPECT_NE(before.find("AMR is at $34.25 a share."), std::string::npos) << before;
  EXPECT_NE(before.find("Your margin buying power of $20000.00 pays for up to 535."),
            std::string::npos);
  door->send("ten\r");
  ASSERT_TRUE(
      door->wait_for("ten\r\nPlease give a number of shares from 1 to 535.\r\n"
                     "How many shares? "))
      << door->output().substr(before.size());
  door->send("10\r");
  ASSERT_TRUE(door->wait_for("You bought 10 shares of AMR at $34.25 per"))
      << door->output().substr(before.size());
  ASSERT_TRUE(door->wait_for(kPrompt));
  door->send("Q\r");
  door->hang_up();
  EXPECT_EQ(door->finish(), 0);

  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel owners;
  owners.open(*files, data::kOwnerFile, data::kOwnerLength);
  owners.get(1);
  ASSERT_EQ(owners.num(data::OW_TRADER), 2.0f);
  owners.get(2);
  EXPECT_EQ(owners.num(data::OW_SHARES), 10.0f);
}

TEST_F(DoorComfort, ASessionEndedByItsTimeLimitSaysWhyBeforeTheLineGoes) {
  DoorProcess door({"door", "--dropfile", drop("Mary Kingsley", 0), "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("Sorry but your time has expired!"));
  EXPECT_EQ(door.finish(), 0);
  // The reason comes after the credits screen, which clears the caller's screen, and
  // just before the farewell that gives the line back.
  const std::string& out = door.output();
  const std::string why = "Your time for this call is up: the exchange has closed your session.";
  ASSERT_NE(out.find(why), std::string::npos) << out;
  EXPECT_GT(out.find(why), out.rfind("\f"));
  EXPECT_GT(out.find(why), out.find("Sorry but your time has expired!"));
  EXPECT_EQ(out.find("Thanks For Playing"), out.find(why) + why.size() + 4);
}

}  // namespace
}  // namespace bv::testing
