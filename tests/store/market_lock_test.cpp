// The market lock between nodes: separate processes (fork) exclude each other; the
// lock survives the closing of another descriptor of its file and dies with its
// process; a waiting node is told once and polls on its clock; waiters are served
// in the order they came, and one that dies or gives up leaves the queue.
#include "store/market_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/byte_helpers.h"
#include "fakes/fake_clock.h"

namespace bv::store {
namespace {

using data::test::TempDir;

// Another node: a child process with its own MarketLock on dir. It does one step per
// command byte and answers with one byte: 'L' try_lock ('y' or 'n'), 'U' unlock
// ('k'), 'W' lock(), answering 'q' once it waits in the queue, 'T' lock_within 0.01 s
// ('y' or 'n'). Closing the channel ends it.
class OtherNode {
 public:
  explicit OtherNode(const std::string& dir) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(sv[0]);
      serve(dir, sv[1]);
    }
    ::close(sv[1]);
    fd_ = sv[0];
  }
  ~OtherNode() { die(); }
  // Ends the node at once, lock or no lock, and waits until it is gone (and its
  // files closed).
  void die() {
    if (pid_ <= 0) return;
    ::close(fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // Kills the node wherever it is (in a wait, say).
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    die();
  }
  char ask(char command) {
    if (::send(fd_, &command, 1, MSG_NOSIGNAL) != 1) return '-';
    char reply = '-';
    if (::recv(fd_, &reply, 1, 0) != 1) return '-';  // the node has gone
    return reply;
  }

 private:
  [[noreturn]] static void serve(const std::string& dir, int fd) {
    testing::FakeClock clock;
    MarketLock lock(dir, clock);
    char c;
    while (::read(fd, &c, 1) == 1) {
      char reply = '?';
      if (c == 'L') reply = lock.try_lock() ? 'y' : 'n';
      if (c == 'U') {
        lock.unlock();
        reply = 'k';
      }
      if (c == 'W') {
        lock.lock([fd] {
          const char queued = 'q';
          (void)::send(fd, &queued, 1, MSG_NOSIGNAL);
        });
        reply = 'y';
      }
      if (c == 'T') reply = lock.lock_within(0.01) ? 'y' : 'n';
      if (::send(fd, &reply, 1, MSG_NOSIGNAL) != 1) break;
    }
    ::_exit(0);
  }
  pid_t pid_;
  int fd_ = -1;
};

// A clock whose sleeps run a step of the test instead of passing time.
class StepClock : public testing::FakeClock {
 public:
  std::function<void()> on_sleep;
  int sleeps = 0;
  void sleep(double s) override {
    ++sleeps;
    FakeClock::sleep(s);
    if (on_sleep) on_sleep();
  }
};

class MarketLockTest : public ::testing::Test {
 protected:
  TempDir dir;
  testing::FakeClock clock;
};

TEST_F(MarketLockTest, NodesInSeparateProcessesExcludeEachOther) {
  MarketLock mine(dir.path(), clock);
  OtherNode other(dir.path());
  ASSERT_EQ(other.ask('L'), 'y');
  EXPECT_FALSE(mine.try_lock());
  EXPECT_EQ(other.ask('U'), 'k');
  EXPECT_TRUE(mine.try_lock());
  EXPECT_EQ(other.ask('L'), 'n');
  mine.unlock();
  EXPECT_EQ(other.ask('L'), 'y');
  // A node that dies holding the lock does not keep it.
  EXPECT_EQ(other.ask('L'), 'y');
  other.die();
  EXPECT_TRUE(mine.try_lock());
}

// A classic record lock would be dropped here: closing any descriptor of the file
// releases every such lock the process holds on it.
TEST_F(MarketLockTest, ClosingAnotherDescriptorOfTheLockFileKeepsTheLock) {
  MarketLock mine(dir.path(), clock);
  ASSERT_TRUE(mine.try_lock());
  int fd = ::open(dir.file(kLockName).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ::close(fd);
  OtherNode other(dir.path());
  EXPECT_EQ(other.ask('L'), 'n');
  // Two locks in one process exclude each other too.
  MarketLock second(dir.path(), clock);
  EXPECT_FALSE(second.try_lock());
}

// The holder lets go during the third poll: the waiter is told once, has slept three
// times on its clock, each shorter than the one before, and holds the lock.
TEST_F(MarketLockTest, WaiterIsToldOnceAndPollsUntilFree) {
  MarketLock holder(dir.path(), clock);
  ASSERT_TRUE(holder.try_lock());
  StepClock waiting_clock;
  waiting_clock.on_sleep = [&] {
    if (waiting_clock.sleeps == 3) holder.unlock();
  };
  MarketLock waiter(dir.path(), waiting_clock);
  int told = 0;
  waiter.lock([&] { ++told; });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(waiting_clock.sleeps, 3);
  const double first = MarketLock::poll_after(0);
  const double second = MarketLock::poll_after(first);
  EXPECT_NEAR(waiting_clock.slept, first + second + MarketLock::poll_after(first + second), 1e-12);
  // The longer it has waited, the more often it polls.
  EXPECT_GT(first, second);
  EXPECT_EQ(MarketLock::poll_after(0.4), MarketLock::kFastestPollSeconds);
  EXPECT_EQ(MarketLock::poll_after(10.0), MarketLock::kFirstPollSeconds);
  EXPECT_TRUE(waiter.held());
  EXPECT_FALSE(holder.try_lock());

  // Free at once: no message, no sleep.
  waiter.unlock();
  MarketLock quick(dir.path(), waiting_clock);
  quick.lock([&] { ++told; });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(waiting_clock.sleeps, 3);
}

TEST_F(MarketLockTest, AnExceptionFromOnWaitEndsTheWaitWithoutTheLock) {
  MarketLock holder(dir.path(), clock);
  ASSERT_TRUE(holder.try_lock());
  MarketLock waiter(dir.path(), clock);
  EXPECT_THROW(waiter.lock([] { throw std::runtime_error("caller gone"); }), std::runtime_error);
  EXPECT_FALSE(waiter.held());
}

// A bounded wait gives up once the clock has run past its bound, having been told at
// every poll how long it has waited; the file names who took the lock last.
TEST_F(MarketLockTest, ABoundedWaitGivesUpOnTheClockAndTheHolderIsNamed) {
  MarketLock holder(dir.path(), clock);
  holder.set_owner("node 7 (pid 77)");
  ASSERT_TRUE(holder.try_lock());
  StepClock waiting_clock;
  MarketLock waiter(dir.path(), waiting_clock);
  std::vector<double> told;
  EXPECT_FALSE(waiter.lock_within(0.45, [&](double waited) { told.push_back(waited); }));
  EXPECT_FALSE(waiter.held());
  // Told at once and about every 0.1 s; the polls come closer than that.
  ASSERT_EQ(told.size(), 5u);
  EXPECT_DOUBLE_EQ(told[0], 0.0);
  for (std::size_t i = 1; i < told.size(); ++i)
    EXPECT_NEAR(told[i], 0.1 * static_cast<double>(i), MarketLock::kFirstPollSeconds) << i;
  EXPECT_GE(waiting_clock.slept, 0.45);
  EXPECT_LT(waiting_clock.slept, 0.45 + MarketLock::kFirstPollSeconds);
  EXPECT_GT(waiting_clock.sleeps, 100);
  EXPECT_EQ(waiter.owner(), "node 7 (pid 77)");

  const int sleeps = waiting_clock.sleeps;
  waiting_clock.on_sleep = [&] { holder.unlock(); };
  EXPECT_TRUE(waiter.lock_within(0.45));
  EXPECT_EQ(waiting_clock.sleeps, sleeps + 1);
  waiter.unlock();
  // A taker without a name leaves the last one's.
  EXPECT_EQ(holder.owner(), "node 7 (pid 77)");

  // Each named taker is the one named, whoever took the lock before it.
  MarketLock other(dir.path(), clock);
  other.set_owner("node 2 (pid 22)");
  for (MarketLock* taker : {&holder, &holder, &other, &holder, &other, &other}) {
    ASSERT_TRUE(taker->try_lock());
    EXPECT_EQ(waiter.owner(), taker == &holder ? "node 7 (pid 77)" : "node 2 (pid 22)");
    taker->unlock();
  }
}

// Waiters are served in the order they came, though after a while they all poll as
// fast as the first.
TEST_F(MarketLockTest, WaitersAreServedInTheOrderTheyCame) {
  MarketLock holder(dir.path(), clock);
  ASSERT_TRUE(holder.try_lock());
  constexpr int kWaiters = 6;
  std::mutex m;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    std::promise<void> queued;
    std::future<void> in_queue = queued.get_future();
    waiters.emplace_back([&, i, queued = std::move(queued)]() mutable {
      auto system_clock = platform::make_system_clock();
      MarketLock lock(dir.path(), *system_clock);
      lock.lock([&] { queued.set_value(); });
      {
        std::lock_guard<std::mutex> g(m);
        served.push_back(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.unlock();
    });
    in_queue.wait();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  holder.unlock();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A node that finds the market free while others wait in the queue lets them go
// first, and does not keep the market even for a moment: however often it took the
// lock before, when nobody was queued. A waiter as the lock file's layout has it:
// the ticket count moved on, the ticket's byte locked.
TEST_F(MarketLockTest, ANodeThatFindsTheMarketFreeLetsTheQueueGoFirst) {
  MarketLock newcomer(dir.path(), clock);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(newcomer.try_lock());
    newcomer.unlock();
  }
  const int fd = ::open((dir.path() + "/BVLOCK").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  auto range = [](short type, long start, long len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fl;
  };
  const unsigned char next[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(::pwrite(fd, next, sizeof next, 48), 8);
  struct flock ticket = range(F_WRLCK, MarketLock::kQueueAt + 1, 1);
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &ticket), 0);

  EXPECT_FALSE(newcomer.try_lock());
  EXPECT_FALSE(newcomer.held());
  struct flock market = range(F_WRLCK, 0, MarketLock::kQueueAt);
  ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &market), 0);
  EXPECT_EQ(market.l_type, F_UNLCK);  // given back at once

  ticket.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &ticket), 0);
  EXPECT_TRUE(newcomer.try_lock());
  newcomer.unlock();
  ::close(fd);
}

// A node killed while it waits or while it holds the lock, or one that gives up its
// wait, leaves the queue: the node behind it is served at its first poll after.
TEST_F(MarketLockTest, ANodeThatDiesOrGivesUpLeavesTheQueue) {
  enum class Leaves { kKilledWaiting, kKilledHolding, kGaveUp };
  for (const Leaves how : {Leaves::kKilledWaiting, Leaves::kKilledHolding, Leaves::kGaveUp}) {
    SCOPED_TRACE(static_cast<int>(how));
    MarketLock holder(dir.path(), clock);
    ASSERT_TRUE(holder.try_lock());
    OtherNode other(dir.path());
    if (how == Leaves::kKilledWaiting) {
      ASSERT_EQ(other.ask('W'), 'q');
    }
    if (how == Leaves::kKilledHolding) {
      holder.unlock();
      ASSERT_EQ(other.ask('L'), 'y');
    }
    if (how == Leaves::kGaveUp) {
      ASSERT_EQ(other.ask('T'), 'n');
    }
    StepClock waiting_clock;
    waiting_clock.on_sleep = [&] {
      if (how != Leaves::kGaveUp) other.kill();
      holder.unlock();
    };
    MarketLock waiter(dir.path(), waiting_clock);
    EXPECT_TRUE(waiter.lock_within(1.0));
    EXPECT_EQ(waiting_clock.sleeps, 1);
  }
}

TEST_F(MarketLockTest, TakesCountAndTheLastUnlockReleases) {
  MarketLock mine(dir.path(), clock);
  MarketLock other(dir.path(), clock);
  {
    MarketLock::Guard outer(mine);
    ASSERT_TRUE(mine.try_lock());
    mine.lock();
    mine.unlock();
    mine.unlock();
    EXPECT_TRUE(mine.held());
    EXPECT_FALSE(other.try_lock());
  }
  EXPECT_FALSE(mine.held());
  EXPECT_TRUE(other.try_lock());
  other.unlock();
  other.unlock();  // not held: nothing
  EXPECT_FALSE(other.held());
}

TEST_F(MarketLockTest, LockFileIsFoundInAnyCaseOrCreated) {
  {
    MarketLock created(dir.path(), clock);
    ASSERT_TRUE(created.try_lock());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"BVLOCK"});
  }
  std::filesystem::rename(dir.file("BVLOCK"), dir.file("bvlock"));
  MarketLock mine(dir.path(), clock);
  ASSERT_TRUE(mine.try_lock());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bvlock"});
  OtherNode other(dir.path());
  EXPECT_EQ(other.ask('L'), 'n');
}

}  // namespace
}  // namespace bv::store
