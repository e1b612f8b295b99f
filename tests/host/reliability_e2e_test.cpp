// Many nodes at once and doors killed in the middle of their trades: afterwards every
// file balances and every trade is either fully booked or fully absent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

constexpr float kPrice = 34.25f;  // AMR in a new market

std::string door32(const std::string& name) {
  return "0\r\n-1\r\n38400\r\nTest Board\r\n1\r\n" + name + "\r\n" + name +
         "\r\n100\r\n60\r\n0\r\n1\r\n";
}

struct Books {
  float outstanding = 0;      // AMR's shares outstanding
  float held = 0;             // AMR shares in holdings
  std::vector<float> cash;    // per trader record 2..
  std::vector<float> shares;  // AMR shares per trader
};

Books read_books(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  data::RecordChannel traders, owners, stocks;
  traders.open(*files, data::kTraderFile, data::kTraderLength);
  owners.open(*files, data::kOwnerFile, data::kOwnerLength);
  stocks.open(*files, data::kStockFile, data::kStockLength);
  Books b;
  stocks.get(2);
  b.outstanding = stocks.num(data::ST_OUTSTANDING);
  traders.get(1);
  int count = static_cast<int>(traders.num(data::TR_COUNT));
  b.shares.assign(static_cast<std::size_t>(std::max(count - 1, 0)), 0.0f);
  for (int t = 2; t <= count; ++t) {
    traders.get(static_cast<float>(t));
    b.cash.push_back(traders.num(data::TR_CASH));
  }
  owners.get(1);
  int holdings = static_cast<int>(owners.num(data::OW_TRADER));
  for (int r = 2; r <= holdings; ++r) {
    owners.get(static_cast<float>(r));
    int owner = static_cast<int>(owners.num(data::OW_TRADER));
    if (owner >= 2 && owner <= count && owners.num(data::OW_ISSUE) == 2.0f) {
      b.held += owners.num(data::OW_SHARES);
      b.shares[static_cast<std::size_t>(owner - 2)] += owners.num(data::OW_SHARES);
    }
  }
  return b;
}

// Cash after n purchases of q shares, booked as the purchase books them.
float cash_after(int n, float q) {
  float cash = 10000.0f;
  for (int i = 0; i < n; ++i) cash = cash - q * kPrice * 1.03f;
  return cash;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int run_check(const std::string& dir, std::string* report = nullptr) {
  DoorProcess check({"check", "--dir", dir});
  int status = check.finish();
  if (report) *report = check.output();
  return status;
}

// Nodes that log in together, each make their trades and quit with Q: every file
// balances afterwards. The seconds from the first script sent to the last door gone.
double trade_at_once(int nodes, int trades) {
  TempDir dir;
  host::init_market(dir.path(), 26, false);
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int n = 0; n < nodes; ++n) {
    std::string drop =
        dir.write("DOOR32." + std::to_string(n), door32("TRADER " + std::to_string(n)));
    doors.push_back(std::make_unique<DoorProcess>(
        std::vector<std::string>{"door", "--dropfile", drop, "--dir", dir.path()}));
  }
  for (auto& d : doors) {
    EXPECT_TRUE(d->wait_for("To Continue...")) << d->output();
    d->send("\r\r");
  }
  for (auto& d : doors) EXPECT_TRUE(d->wait_for("Command (? for the menu)? ")) << d->output();
  std::string script;
  for (int t = 0; t < trades; ++t) script += "B;AMR;10\r";
  auto start = std::chrono::steady_clock::now();
  for (auto& d : doors) d->send(script + "Q\r");
  for (auto& d : doors) {
    EXPECT_EQ(d->finish(120), 0);
    EXPECT_EQ(count_of(d->output(), "Total cost of this transaction: $352.78"),
              static_cast<std::size_t>(trades));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Books b = read_books(dir.path());
  EXPECT_EQ(b.cash.size(), static_cast<std::size_t>(nodes));
  if (b.cash.size() != static_cast<std::size_t>(nodes)) return seconds;
  EXPECT_EQ(b.outstanding, static_cast<float>(nodes * trades) * 10.0f);
  EXPECT_EQ(b.held, b.outstanding);
  for (int n = 0; n < nodes; ++n) {
    EXPECT_EQ(b.shares[n], static_cast<float>(trades) * 10.0f) << n;
    EXPECT_EQ(b.cash[n], cash_after(trades, 10.0f)) << n;
  }
  std::string report;
  EXPECT_EQ(run_check(dir.path(), &report), 0) << report;
  return seconds;
}

TEST(ReliabilityE2E, SeveralNodesTradingAtOnceLoseNothing) {
  trade_at_once(4, 6);
}

TEST(ReliabilityE2E, SixteenNodesQuittingTogetherSayGoodbyeSideBySide) {
  constexpr int kNodes = 16, kTrades = 20;
  double seconds = trade_at_once(kNodes, kTrades);
  std::printf("16 nodes, 20 trades each and Q: %.2f s, %.0f trades a second\n", seconds,
              kNodes * kTrades / seconds);
  // Sixteen farewell pauses one after another would take 40 seconds.
  EXPECT_LT(seconds, 16 * 2.5 / 2);
}

TEST(ReliabilityE2E, ADoorKilledAnywhereLeavesEveryTradeWholeOrAbsent) {
  TempDir dir;
  host::init_market(dir.path(), 26, false);
  std::string drop = dir.write("DOOR32.SYS", door32("KILLED MAN"));
  std::mt19937 rng(12345);
  int booked_before = 0;
  int cut_short = 0;  // rounds killed with trades still to go
  for (int round = 0; round < 20; ++round) {
    DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
    ASSERT_TRUE(door.wait_for("To Continue...")) << door.output();
    door.send(round == 0 ? "\r\r" : "\r");
    ASSERT_TRUE(door.wait_for("Command (? for the menu)? ")) << door.output();
    std::string script;
    for (int t = 0; t < 40; ++t) script += "B;AMR;10\r";
    door.send(script);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200000));
    door.kill_now();
    std::size_t confirmed = count_of(door.output(), "Total cost of this transaction: $352.78");

    std::string report;
    EXPECT_EQ(run_check(dir.path(), &report), 0) << "round " << round << ": " << report;
    Books b = read_books(dir.path());
    ASSERT_EQ(b.cash.size(), 1u);
    EXPECT_EQ(b.held, b.outstanding) << round;
    int booked = static_cast<int>(b.shares[0] / 10.0f);
    EXPECT_EQ(b.shares[0], booked * 10.0f) << round;
    EXPECT_EQ(b.cash[0], cash_after(booked, 10.0f)) << round;
    // A confirmation goes out only once its trade is on disk: every confirmed trade is
    // booked, and the kill may have come between the last commit and its output.
    int in_round = booked - booked_before;
    EXPECT_TRUE(in_round == static_cast<int>(confirmed) ||
                in_round == static_cast<int>(confirmed) + 1)
        << "round " << round << ": " << in_round << " booked, " << confirmed << " confirmed";
    booked_before = booked;
    if (confirmed < 40) ++cut_short;
  }
  EXPECT_GE(cut_short, 5) << "the kills came too late to land among the trades";
}

}  // namespace
}  // namespace bv::testing
