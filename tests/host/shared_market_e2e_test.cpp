// Nodes sharing one market: no node waits on another node's caller, a wait for the
// market is bounded, and a caller hears of a trade only once it is on disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "host/sixty_traders.h"
#include "platform/files.h"
#include "store/journal.h"
#include "store/market_lock.h"

namespace bv::testing {
namespace {

using Seconds = std::chrono::duration<double>;
constexpr const char* kConfirmed = "Total cost of this transaction: $352.78";
constexpr const char* kPause = "Press [Enter] to continue...";

std::string door32(const std::string& name, int node) {
  return "0\r\n-1\r\n38400\r\nTest Board\r\n1\r\n" + name + "\r\n" + name +
         "\r\n100\r\n60\r\n0\r\n" + std::to_string(node) + "\r\n";
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// AMR shares held by trader record 2, and its cash.
std::pair<float, float> first_trader(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  data::RecordChannel traders, owners;
  traders.open(*files, data::kTraderFile, data::kTraderLength);
  owners.open(*files, data::kOwnerFile, data::kOwnerLength);
  traders.get(2);
  float cash = traders.num(data::TR_CASH);
  owners.get(1);
  float shares = 0;
  for (int r = 2; r <= static_cast<int>(owners.num(data::OW_TRADER)); ++r) {
    owners.get(static_cast<float>(r));
    if (owners.num(data::OW_TRADER) == 2.0f && owners.num(data::OW_ISSUE) == 2.0f)
      shares += owners.num(data::OW_SHARES);
  }
  return {shares, cash};
}

std::string log_of(const std::string& dir) {
  DoorProcess log({"log", "--dir", dir});
  log.finish();
  return log.output();
}

struct SharedMarketE2E : ::testing::Test {
  SharedMarketE2E() { host::init_market(dir.path(), 26, false); }

  // A door for the caller, logged in and at the command prompt.
  std::unique_ptr<DoorProcess> caller(const std::string& name, int node) {
    std::string drop = dir.write("DOOR32." + std::to_string(node), door32(name, node));
    auto d = std::make_unique<DoorProcess>(
        std::vector<std::string>{"door", "--dropfile", drop, "--dir", market()});
    EXPECT_TRUE(d->wait_for("To Continue...")) << d->output();
    d->send("\r\r");
    EXPECT_TRUE(d->wait_for("Command (? for the menu)? ")) << d->output();
    return d;
  }
  virtual std::string market() const { return dir.path(); }
  // A caller of a market of 60 traders at his ranking's third page (its pauses after
  // the first print from memory), with another node holding the market.
  std::unique_ptr<DoorProcess> at_third_page(store::MarketLock& other) {
    seed_sixty_traders(dir.path());
    auto door = caller("SLOW READER", 1);
    door->send("R\r");
    EXPECT_TRUE(door->wait_for(kPause)) << door->output();
    door->send("\r");
    EXPECT_TRUE(door->wait_for(kPause)) << door->output();
    EXPECT_TRUE(other.try_lock());
    // His next page comes from what the ranking holds, without waiting for the market.
    door->send("\r");
    EXPECT_TRUE(door->wait_for(kPause, 2)) << door->output();
    return door;
  }
  void settings(const std::string& text) {
    std::ofstream(market() + "/brimvale.cfg", std::ios::trunc) << text;
  }

  TempDir dir;
};

// Seconds until the door confirms the purchase it is sent.
double time_a_trade(DoorProcess& door) {
  auto start = std::chrono::steady_clock::now();
  door.send("B;AMR;10\r");
  EXPECT_TRUE(door.wait_for(kConfirmed, 10)) << door.output();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

TEST_F(SharedMarketE2E, ACallerWhoStopsReadingHoldsUpOnlyHimself) {
  auto stalled = caller("STALLED READER", 1);
  auto trader = caller("BUSY TRADER", 2);
  // A line of menus, far more than the pipe takes, and never read: his door waits to
  // send with the market free.
  std::string menus;
  for (int i = 0; i < 60; ++i) menus += "? ";
  stalled->send(menus + "\r" + menus + "\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 3; ++i) EXPECT_LT(time_a_trade(*trader), 1.0);
  trader->send("Q\r");
  EXPECT_EQ(trader->finish(), 0);
  // He reads again at last: everything he asked for comes, and he can trade.
  stalled->send("B;AMR;10\rQ\r");
  EXPECT_EQ(stalled->finish(), 0);
  EXPECT_EQ(count_of(stalled->output(), "Command (? for the menu)?"), 4u);
  EXPECT_EQ(count_of(stalled->output(), kConfirmed), 1u);
}

TEST_F(SharedMarketE2E, ANodeSayingGoodbyeLeavesTheMarketFree) {
  auto leaving = caller("LEAVING MAN", 1);
  auto trader = caller("BUSY TRADER", 2);
  leaving->send("B;AMR;10\rQ\r");
  ASSERT_TRUE(leaving->wait_for("Thanks For Playing")) << leaving->output();
  // The farewell's pause runs now, for 2.5 seconds.
  EXPECT_LT(time_a_trade(*trader), 1.0);
  EXPECT_EQ(leaving->finish(), 0);
  EXPECT_NE(leaving->output().find("POOF"), std::string::npos);
  EXPECT_EQ(count_of(leaving->output(), kConfirmed), 1u);
  trader->send("Q\r");
  EXPECT_EQ(trader->finish(), 0);
}

TEST_F(SharedMarketE2E, ACallerWhoHangsUpWhileHisNodeWaitsForTheMarketIsLogged) {
  auto door = caller("IMPATIENT MAN", 1);
  FakeClock clock;
  store::MarketLock other(dir.path(), clock);
  ASSERT_TRUE(other.try_lock());
  door->send("B;AMR;10\r");
  ASSERT_TRUE(door->wait_for("Another node is trading; one moment please...")) << door->output();
  door->hang_up();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  other.unlock();
  EXPECT_EQ(door->finish(5), 0);
  EXPECT_NE(log_of(dir.path()).find(" - Carrier lost: IMPATIENT MAN\n"), std::string::npos);
  // The line he typed in full is carried out once the market is free, as it would
  // have been had he stayed: a hang-up's timing does not decide a trade.
  EXPECT_EQ(first_trader(dir.path()), std::make_pair(10.0f, 10000.0f - 10.0f * 34.25f * 1.03f));
}

// A hang-up while another node holds the market on and on: the door waits a moment
// for the line he typed, then leaves, and what it could not log is in brimvale.err,
// whether he hung up at a command or while his call began.
TEST_F(SharedMarketE2E, ACallerWhoHangsUpWhileTheMarketStaysHeldIsLetGoAtOnce) {
  for (const bool at_command : {true, false}) {
    SCOPED_TRACE(at_command ? "at a command" : "as his call begins");
    std::remove((dir.path() + "/brimvale.err").c_str());
    FakeClock clock;
    store::MarketLock other(dir.path(), clock);
    std::unique_ptr<DoorProcess> door;
    if (at_command) {
      door = caller("IMPATIENT MAN", 1);
      ASSERT_TRUE(other.try_lock());
      door->send("B;AMR;10\r");
    } else {
      ASSERT_TRUE(other.try_lock());
      std::string drop = dir.write("DOOR32.1", door32("IMPATIENT MAN", 1));
      door = std::make_unique<DoorProcess>(
          std::vector<std::string>{"door", "--dropfile", drop, "--dir", market()});
    }
    if (at_command)
      ASSERT_TRUE(door->wait_for("Another node is trading; one moment please..."))
          << door->output();
    else  // the door waits to look at the market before it says a word
      EXPECT_FALSE(door->wait_for("Press [Enter]", 0.3));
    const auto hung_up = std::chrono::steady_clock::now();
    door->hang_up();
    // Two waits of a few seconds at the most (for his line, then for the log), not two of
    // LOCK_WAIT_SECONDS (30).
    EXPECT_EQ(door->finish(10), 0);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - hung_up).count(), 6.0);
    other.unlock();
    std::ifstream err(dir.path() + "/brimvale.err");
    std::string errors((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(errors.find(" node 1: not logged: Carrier lost: IMPATIENT MAN\n"), std::string::npos)
        << errors;
    EXPECT_EQ(first_trader(dir.path()).first, 0.0f);  // his line was never carried out
  }
}

TEST_F(SharedMarketE2E, ALineTypedJustBeforeAHangUpIsAlwaysCarriedOut) {
  float cash = 10000.0f;
  for (int round = 1; round <= 16; ++round) {
    auto door = caller("HASTY MAN", 1);
    door->send("B;AMR;10\r");
    door->hang_up();
    EXPECT_EQ(door->finish(5), 0);
    cash = cash - 10.0f * 34.25f * 1.03f;
    ASSERT_EQ(first_trader(dir.path()), std::make_pair(round * 10.0f, cash)) << round;
  }
}

TEST_F(SharedMarketE2E, AWaitForTheMarketIsBoundedLoggedAndTheSessionGoesOn) {
  settings("LOCK_WAIT_SECONDS = 1\n");
  auto door = caller("PATIENT MAN", 4);
  FakeClock clock;
  store::MarketLock other(dir.path(), clock);
  other.set_owner("node 9 (pid 99)");
  ASSERT_TRUE(other.try_lock());
  auto start = std::chrono::steady_clock::now();
  door->send("B;AMR;10\r");
  ASSERT_TRUE(door->wait_for("The exchange is busy; that was not carried out. Please try again."))
      << door->output();
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 3.0);
  ASSERT_TRUE(door->wait_for("Command (? for the menu)? ")) << door->output();
  other.unlock();
  EXPECT_LT(time_a_trade(*door), 1.0);
  door->send("Q\r");
  EXPECT_EQ(door->finish(), 0);
  EXPECT_EQ(count_of(door->output(), kConfirmed), 1u);
  EXPECT_EQ(first_trader(dir.path()).first, 10.0f);
  EXPECT_NE(log_of(dir.path()).find(" - Busy 1 s: node 9 (pid 99) held the market\n"),
            std::string::npos);
}

TEST_F(SharedMarketE2E, ARankingReadPageByPageLeavesTheMarketFreeUntilItIsOver) {
  FakeClock clock;
  store::MarketLock other(dir.path(), clock);
  auto door = at_third_page(other);
  // Once the listing is over the door takes the market again before the prompt.
  door->send("N");
  ASSERT_TRUE(door->wait_for("Another node is trading; one moment please...")) << door->output();
  EXPECT_FALSE(door->wait_for("Command (? for the menu)? ", 0.3));
  other.unlock();
  ASSERT_TRUE(door->wait_for("Command (? for the menu)? ")) << door->output();
  EXPECT_LT(time_a_trade(*door), 1.0);
  door->send("Q\r");
  EXPECT_EQ(door->finish(), 0);
  // The figures the ranking stored at its first page stand.
  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel c;
  c.open(*files, data::kTraderFile, data::kTraderLength);
  c.get(60);
  EXPECT_EQ(c.num(data::TR_NETWORTH), 12000.0f);
}

TEST_F(SharedMarketE2E, AMarketHeldTooLongWhenARankingIsOverIsTakenByTheNextLine) {
  settings("LOCK_WAIT_SECONDS = 1\n");
  FakeClock clock;
  store::MarketLock other(dir.path(), clock);
  auto door = at_third_page(other);
  // The last page; the market is still held when the ranking is over.
  door->send("\r");
  ASSERT_TRUE(door->wait_for("Another node is trading; one moment please...")) << door->output();
  ASSERT_TRUE(door->wait_for("Command (? for the menu)? ")) << door->output();
  // A line typed while it is held waits for it, and is refused after the bound.
  door->send("B;AMR;10\r");
  ASSERT_TRUE(door->wait_for("The exchange is busy; that was not carried out. Please try again."))
      << door->output();
  other.unlock();
  EXPECT_EQ(count_of(door->output(), kConfirmed), 0u);
  EXPECT_LT(time_a_trade(*door), 1.0);
  door->send("Q\r");
  EXPECT_EQ(door->finish(), 0);
  EXPECT_EQ(count_of(door->output(), kConfirmed), 1u);
}

TEST_F(SharedMarketE2E, AFloodOfTelnetNoOperationsIsNotTheCallersKeys) {
  settings("IDLE_MINUTES = 2\n");
  std::string drop = dir.write("DOOR32.SYS", door32("NOP SENDER", 1));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path(), "--io", "socket:3"},
                   DoorProcess::Io::Socket);
  ASSERT_TRUE(door.wait_for("To Continue...")) << door.output();
  door.send("\r\r");
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? ")) << door.output();
  // Three seconds of IAC NOP as fast as they go: the idle warning comes after a
  // minute of the clock, not after a count of batches.
  std::string batch;
  for (int i = 0; i < 4096; ++i) batch += "\xff\xf1";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) door.send(batch);
  door.send("B;AMR;10\r");
  EXPECT_TRUE(door.wait_for(kConfirmed)) << door.output();
  EXPECT_EQ(door.output().find("Are you still there?"), std::string::npos);
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
}

// A small tmpfs of its own for a test (mounting needs root; the test is skipped
// without it), and a file that fills it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) : path_(dir_.file("disk")) {
    std::filesystem::create_directory(path_);
    if (::geteuid() != 0) return;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  // Writes a file until the disk takes no more.
  void fill() {
    std::FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
  }
  void empty() { std::filesystem::remove(path_ + "/filler"); }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
};

#define NEED_A_SMALL_DISK(disk) \
  if (!(disk).mounted())        \
  GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk case is not tried"

struct FullDiskE2E : SharedMarketE2E {
  FullDiskE2E() : disk("1m") {
    if (disk.mounted()) host::init_market(disk.path(), 26, false);
  }
  std::string market() const override { return disk.path(); }
  SmallDisk disk;
};

TEST_F(FullDiskE2E, EveryConfirmedTradeIsOnDiskAndTheOneThatFailedIsNot) {
  NEED_A_SMALL_DISK(disk);
  auto door = caller("FULL DISK", 1);
  for (int i = 0; i < 3; ++i) time_a_trade(*door);
  // The kept journal is written over in place, and a purchase of shares already held
  // rewrites records in place: on a full disk it would still go through. Emptied
  // (it is cold between commands), the journal needs room the full disk lacks.
  std::filesystem::resize_file(disk.path() + "/" + store::kJournalName, 0);
  disk.fill();
  door->send("B;AMR;10\rB;AMR;10\r");
  EXPECT_EQ(door->finish(), 1);
  EXPECT_NE(door->output().find("Your last command could not be recorded, so it did not happen."),
            std::string::npos)
      << door->output();
  EXPECT_EQ(count_of(door->output(), kConfirmed), 3u);
  disk.empty();
  float cash = 10000.0f;
  for (int i = 0; i < 3; ++i) cash = cash - 10.0f * 34.25f * 1.03f;
  EXPECT_EQ(first_trader(disk.path()), std::make_pair(30.0f, cash));
  DoorProcess check({"check", "--dir", disk.path()});
  EXPECT_EQ(check.finish(), 0) << check.output();
}

TEST(InitE2E, AnInitThatFillsTheDiskLeavesNothingAndSaysWhy) {
  SmallDisk disk("16k");
  NEED_A_SMALL_DISK(disk);
  for (const bool exists : {false, true}) {
    const std::string dir = disk.path() + (exists ? "/old" : "/new");
    if (exists) std::filesystem::create_directory(dir);
    DoorProcess init({"init", "--dir", dir}, DoorProcess::Io::Pipe, {}, true);
    EXPECT_EQ(init.finish(), 1);
    EXPECT_NE(init.output().find("no market was created in " + dir), std::string::npos)
        << init.output();
    EXPECT_NE(init.output().find("No space left on device"), std::string::npos) << init.output();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(disk.path()))
      left.push_back(e.path().string());
    EXPECT_EQ(left, exists ? std::vector<std::string>{dir} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace bv::testing
