// A receive killed, or cut off by a power failure, at every disk operation of its
// work: the member's market is as before the coordinator's day or as after it, never
// between, and the next receive brings it to after.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/failing_files.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/power_cut_files.h"
#include "host/cli/league.h"
#include "host/league_boards.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "store/journal.h"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// The records a day changes on a member (the stocks) and those it must not (the traders).
std::string records(const LeagueBoards::Board& b) {
  return read_text(b.dir + "/BVSTOCKS.dat") + "|" + read_text(b.dir + "/BVTRADER.dat");
}

void copy_folder(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

void receive(platform::FileSystem& files, const LeagueBoards::Board& b) {
  FakeClock clock(3, 11, 2027, 11 * 3600.0);
  FakeRandom random;
  platform::Machine machine{
      .market_dir = b.dir, .files = &files, .clock = &clock, .random = &random};
  host::receive_league_files(machine, *host::league_of(machine));
}

TEST(LeagueReceiveFaults, AKilledOrCutReceiveLeavesTheMarketBeforeOrAfterTheDay) {
  LeagueBoards league("03-10-2027 10:00:00");
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  league.clock = "03-11-2027 10:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  const std::string seed_market = league.root.file("seed-market");
  const std::string seed_inbound = league.root.file("seed-inbound");
  copy_folder(league.member.dir, seed_market);
  copy_folder(league.member.inbound, seed_inbound);
  const std::string before = records(league.member);
  auto plain = platform::make_directory_files(league.member.dir);
  receive(*plain, league.member);
  const std::string after = records(league.member);
  ASSERT_TRUE(before != after);

  for (const bool power_cut : {false, true}) {
    bool whole = false;
    int ended_before = 0, ended_after = 0;
    for (long k = 1; !whole && k < 400; ++k) {
      SCOPED_TRACE((power_cut ? "power cut at operation " : "killed at operation ") +
                   std::to_string(k));
      copy_folder(seed_market, league.member.dir);
      copy_folder(seed_inbound, league.member.inbound);
      {
        std::vector<std::string> names;  // the market's files, for the cut's record of them
        for (const auto& e : fs::directory_iterator(league.member.dir))
          if (e.is_regular_file()) names.push_back(e.path().filename());
        auto disk = platform::make_directory_files(league.member.dir);
        PowerCutFiles cut(*disk, power_cut ? names : std::vector<std::string>{});
        FailingFiles faults(power_cut ? static_cast<platform::FileSystem&>(cut) : *disk);
        faults.fail_at(k);
        try {
          receive(faults, league.member);
        } catch (const platform::FileError&) {
        }
        whole = !faults.failed();
        if (power_cut && !whole) cut.cut();
      }
      store::JournaledFiles::recover(*platform::make_directory_files(league.member.dir));
      const std::string now = records(league.member);
      EXPECT_TRUE(now == before || now == after);
      ++(now == before ? ended_before : ended_after);
      // The next receive finishes the work, whatever the last one left.
      receive(*plain, league.member);
      EXPECT_TRUE(records(league.member) == after);
    }
    EXPECT_TRUE(whole) << "the receive never ran to its end";
    // A file taken whole before a stop is known again, not set aside.
    EXPECT_FALSE(fs::exists(fs::path(league.member.inbound).parent_path() / "bad"));
    EXPECT_GT(ended_before, 0);
    EXPECT_GT(ended_after, 0);
  }
}

}  // namespace
}  // namespace bv::testing
