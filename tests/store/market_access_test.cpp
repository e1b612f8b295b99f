// Two nodes on one market directory: a node keeps its cached records from one piece
// of work to the next only while no one else has written the files.
#include "store/market_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fakes/directory_machine.h"
#include "fakes/failing_files.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "platform/machine.h"
#include "store/journal.h"

namespace bv::store {
namespace {

using testing::Bytes;
using testing::FakeClock;
using testing::TempDir;

constexpr std::size_t kLen = 4;

std::string read_record(MarketAccess& node, long record) {
  auto file = node.files().open_random("T.DAT", kLen);
  std::uint8_t bytes[kLen];
  file->read(record, bytes);
  return std::string(bytes, bytes + kLen);
}

void write_record(MarketAccess& node, long record, const std::string& text) {
  auto file = node.files().open_random("T.DAT", kLen);
  file->write(record, reinterpret_cast<const std::uint8_t*>(text.data()));
}

// A node's hold on the market of dir, on the real files there.
struct OnDirectory {
  OnDirectory(const std::string& dir, platform::Clock& clock) : machine(dir, clock) {}
  testing::DirectoryMachine machine;
};
class MarketNode : private OnDirectory, public MarketAccess {
 public:
  MarketNode(const std::string& dir, platform::Clock& clock)
      : OnDirectory(dir, clock), MarketAccess(machine) {}
};

class MarketAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("T.DAT", Bytes{'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'}); }
  // The change stamp as the lock file holds it.
  Bytes stamp() const { return dir_.read("BVLOCK"); }

  TempDir dir_;
  FakeClock clock_;
};

TEST_F(MarketAccessTest, ANodeSeesWhatAnotherNodeWroteSinceItsLastLook) {
  MarketNode a(dir_.path(), clock_), b(dir_.path(), clock_);
  // Node A keeps its file open between pieces of work, as a session's channels do.
  a.open();
  auto held = a.files().open_random("T.DAT", kLen);
  EXPECT_EQ(read_record(a, 1), "AAAA");
  a.close();

  b.open();
  write_record(b, 1, "BBBB");
  b.close();
  EXPECT_EQ(stamp(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

  a.open();
  EXPECT_EQ(read_record(a, 1), "BBBB");
  write_record(a, 2, "cccc");
  a.close();
  EXPECT_EQ(stamp(), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));

  b.open();
  EXPECT_EQ(read_record(b, 2), "cccc");
  b.close();
}

TEST_F(MarketAccessTest, OnlyWorkThatMayHaveChangedAFileMovesTheStamp) {
  MarketNode a(dir_.path(), clock_);
  a.open();
  EXPECT_EQ(read_record(a, 1), "AAAA");
  a.close();  // read only: the stamp stays, other nodes keep their caches
  EXPECT_EQ(stamp(), Bytes{});

  a.open();
  write_record(a, 1, "XXXX");
  a.abandon();  // undone, but the files were open to change
  EXPECT_EQ(stamp(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dir_.read("T.DAT"), (Bytes{'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'}));

  a.hold();  // a whole-market job (init, check) may write outside a transaction
  a.release();
  EXPECT_EQ(stamp(), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
}

// A node that dies in a piece of work leaves its journal; a node already running
// finds it when it next begins, rolls it back and moves the count on.
TEST_F(MarketAccessTest, ARunningNodeRollsBackTheJournalOfANodeThatDied) {
  MarketNode a(dir_.path(), clock_);
  a.open();
  auto held = a.files().open_random("T.DAT", kLen);
  EXPECT_EQ(read_record(a, 1), "AAAA");
  a.close();
  {
    // The other node: its write reaches the file behind a journal, and it dies
    // before the commit (the object goes with the transaction open).
    JournalOptions opt;
    opt.spill_bytes = 1;
    JournaledFiles dying(platform::make_directory_files(dir_.path()), opt);
    auto file = dying.open_random("T.DAT", kLen);
    dying.begin();
    file->write(1, reinterpret_cast<const std::uint8_t*>("DEAD"));
  }
  EXPECT_EQ(dir_.read("T.DAT"), (Bytes{'D', 'E', 'A', 'D', 'a', 'a', 'a', 'a'}));

  a.open();
  EXPECT_EQ(read_record(a, 1), "AAAA");
  a.close();
  EXPECT_EQ(dir_.read("T.DAT"), (Bytes{'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'}));
  EXPECT_EQ(stamp(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

// A node that keeps running while another dies in the middle of a piece of work,
// however it died, finds the other's work at its own next piece, with no restart:
// rolled back where it was half done, seen where it was written outside a
// transaction. Before each case the running node has written through the journal
// (which stays in the directory, cold) and looked at it again with its stamp
// unchanged, as it does at every page break.
TEST(MarketAccessDeaths, TheNextPieceOfWorkOfARunningNodeFindsWhatADeadNodeLeft) {
  // Runs body in another process, which body ends by killing it.
  auto in_a_node_killed_in = [](const std::function<void()>& body) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        body();
      } catch (...) {
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the other node failed before its death: " << status;
  };
  // A node under the lock writes record 1 and then so much more that its held records
  // go to the files behind a journal before the commit; it is killed there.
  auto spill_and_die = [&](const std::string& dir) {
    in_a_node_killed_in([&] {
      FakeClock clock;
      MarketNode node(dir, clock);
      node.open();
      write_record(node, 1, "DEAD");
      auto big = node.files().open_random("BIG.DAT", 64 * 1024);
      const std::vector<std::uint8_t> bytes(64 * 1024, 'z');
      for (long r = 1; r <= 20; ++r) big->write(r, bytes.data());  // over the 1 MiB held
      ::raise(SIGKILL);
    });
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> other;
    const char* then;  // what the running node reads of record 1
  };
  const Case cases[] = {
      {"a node under the lock spills its records behind a journal and is killed", spill_and_die,
       "AAAA"},
      {"the same with the journal removed and made anew meanwhile",
       [&](const std::string& dir) {
         ::unlink((dir + "/" + kJournalName).c_str());
         spill_and_die(dir);
       },
       "AAAA"},
      {"a writer outside the lock spills into the journal and dies",
       [&](const std::string& dir) {
         JournalOptions opt;
         opt.spill_bytes = 1;
         JournaledFiles dying(platform::make_directory_files(dir), opt);
         auto file = dying.open_random("T.DAT", kLen);
         dying.begin();
         file->write(1, reinterpret_cast<const std::uint8_t*>("DEAD"));
       },
       "AAAA"},
      {"a whole-market job writes outside a transaction and is killed",
       [&](const std::string& dir) {
         in_a_node_killed_in([&] {
           FakeClock clock;
           MarketNode job(dir, clock);
           job.hold();
           write_record(job, 1, "JOB!");
           ::raise(SIGKILL);
         });
       },
       "JOB!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("T.DAT", Bytes{'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'});
    FakeClock clock;
    MarketNode running(dir.path(), clock);
    auto held = running.files().open_random("T.DAT", kLen);
    running.open();
    write_record(running, 2, "bbbb");
    running.close();
    running.open();
    EXPECT_EQ(read_record(running, 1), "AAAA");
    running.close();
    ASSERT_EQ(dir.read(kJournalName).at(0), 0);  // kept, and cold

    c.other(dir.path());
    const Bytes left = dir.read("T.DAT");
    EXPECT_NE(std::string(left.begin(), left.begin() + kLen), "AAAA") << "the other wrote nothing";

    running.open();
    EXPECT_EQ(read_record(running, 1), c.then);
    EXPECT_EQ(read_record(running, 2), "bbbb");
    running.close();
    const Bytes now = dir.read("T.DAT");
    EXPECT_EQ(std::string(now.begin(), now.begin() + kLen), c.then);
  }
}

// A node whose commit stops at any of its disk operations, killed there or failing
// there: the change stamp had moved on before the first of them, so a node that
// cached the records before finds them stale and reads what the files hold.
TEST(MarketAccessFaults, ACommitMovesTheStampBeforeItWritesAnything) {
  long operations = 0;  // of the commit that runs whole (fail_at 0), counted first
  for (long fail_at = 0; fail_at <= operations; ++fail_at) {
    SCOPED_TRACE("the commit's operation " + std::to_string(fail_at) + " fails");
    TempDir dir;
    dir.write("T.DAT", Bytes{'A', 'A', 'A', 'A'});
    FakeClock clock;
    MarketNode cached(dir.path(), clock);
    cached.open();
    auto held = cached.files().open_random("T.DAT", kLen);
    EXPECT_EQ(read_record(cached, 1), "AAAA");
    cached.close();

    auto disk = platform::make_directory_files(dir.path());
    testing::FailingFiles faults(*disk);
    testing::FakeRandom random;
    platform::Machine machine{
        .market_dir = dir.path(), .files = &faults, .clock = &clock, .random = &random};
    MarketAccess node(machine);
    node.open();
    write_record(node, 1, "BBBB");
    const Bytes before = dir.read("BVLOCK");
    std::vector<std::string> stale;  // operations the stamp had not moved before
    faults.watch([&](const std::string& what) {
      if (dir.read("BVLOCK") == before) stale.push_back(what);
    });
    const long start = faults.operations();
    if (fail_at > 0) faults.fail_at(fail_at);
    try {
      node.close();
    } catch (const platform::FileError&) {
    }
    if (fail_at == 0) operations = faults.operations() - start;
    EXPECT_EQ(stale, std::vector<std::string>{});

    cached.open();
    const Bytes on_disk = dir.read("T.DAT");
    EXPECT_EQ(read_record(cached, 1), std::string(on_disk.begin(), on_disk.begin() + kLen));
    cached.close();
  }
  EXPECT_GE(operations, 4);  // journal, its flush, the data file, its flush, the commit byte
}

}  // namespace
}  // namespace bv::store
