// Two nodes on one market directory: a node keeps its cached records from one piece
// of work to the next only while no one else has written the files.
#include "store/market_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakes/failing_files.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "platform/machine.h"
#include "store/journal.h"

namespace bv::host {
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

class MarketAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("T.DAT", Bytes{'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'}); }
  // The change stamp as the lock file holds it.
  Bytes stamp() const { return dir_.read("BVLOCK"); }

  TempDir dir_;
  FakeClock clock_;
};

TEST_F(MarketAccessTest, ANodeSeesWhatAnotherNodeWroteSinceItsLastLook) {
  MarketAccess a(dir_.path(), clock_), b(dir_.path(), clock_);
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
  MarketAccess a(dir_.path(), clock_);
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
  MarketAccess a(dir_.path(), clock_);
  a.open();
  auto held = a.files().open_random("T.DAT", kLen);
  EXPECT_EQ(read_record(a, 1), "AAAA");
  a.close();
  {
    // The other node: its write reaches the file behind a journal, and it dies
    // before the commit (the object goes with the transaction open).
    platform::JournalOptions opt;
    opt.spill_bytes = 1;
    platform::JournaledFiles dying(platform::make_directory_files(dir_.path()), opt);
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
    MarketAccess cached(dir.path(), clock);
    cached.open();
    auto held = cached.files().open_random("T.DAT", kLen);
    EXPECT_EQ(read_record(cached, 1), "AAAA");
    cached.close();

    auto disk = platform::make_directory_files(dir.path());
    testing::FailingFiles faults(*disk);
    testing::FakeRandom random;
    platform::Machine machine(dir.path(), faults, clock, random);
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
}  // namespace bv::host
