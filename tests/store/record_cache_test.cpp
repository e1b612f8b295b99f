// The read cache of the journaled files: scans read blocks, not records; writes are
// seen by later reads; invalidate_caches() brings in what another node wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/byte_helpers.h"
#include "fakes/failing_files.h"
#include "platform/files.h"
#include "store/journal.h"

namespace bv::store {
namespace {

using data::test::Bytes;
using data::test::TempDir;
using testing::FailingFiles;

Bytes rec(std::size_t n, char c) {
  return Bytes(n, static_cast<std::uint8_t>(c));
}

class RecordCacheTest : public ::testing::Test {
 protected:
  Bytes read(platform::RecordFile& f, long record) {
    Bytes b(f.record_length());
    f.read(record, b.data());
    return b;
  }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> plain = platform::make_directory_files(dir.path());
  FailingFiles counted{*plain};
};

// A holdings file at the largest count the format allows: 32,767 records of 12
// bytes, 393,204 bytes, six blocks of 64 KiB.
TEST_F(RecordCacheTest, ScanOfTheLargestCountedFileReadsSixBlocks) {
  Bytes file;
  for (int r = 1; r <= 32767; ++r) {
    Bytes one = rec(12, ' ');
    one[0] = static_cast<std::uint8_t>(r & 0xFF);
    one[1] = static_cast<std::uint8_t>(r >> 8);
    file.insert(file.end(), one.begin(), one.end());
  }
  dir.write("BVOWNERS.dat", file);

  JournaledFiles jf(counted);
  auto owners = jf.open_random("BVOWNERS.dat", 12);
  ASSERT_EQ(owners->records(), 32767);
  Bytes b(12);
  std::size_t checked = 0;
  for (long r = 1; r <= 32767; ++r) {
    owners->read(r, b.data());
    checked += (b[0] | b[1] << 8) == r ? 1 : 0;
  }
  EXPECT_EQ(checked, 32767u);
  EXPECT_EQ(read(*owners, 32767),
            Bytes({0xFF, 0x7F, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(counted.reads(), 6);

  // A second scan is served from memory; after invalidate_caches() it reads again.
  for (long r = 1; r <= 32767; ++r) owners->read(r, b.data());
  EXPECT_EQ(counted.reads(), 6);
  jf.invalidate_caches();
  for (long r = 1; r <= 32767; ++r) owners->read(r, b.data());
  EXPECT_EQ(counted.reads(), 12);
  // Beyond the end: zeros, and no read at all.
  EXPECT_EQ(read(*owners, 40000), Bytes(12, 0));
  EXPECT_EQ(counted.reads(), 12);
}

TEST_F(RecordCacheTest, WritesAreSeenByLaterReadsAndReachTheFile) {
  dir.write("BVTRADER.dat", Bytes(3 * 48, 'a'));
  JournaledFiles jf(counted);
  auto traders = jf.open_random("BVTRADER.dat", 48);
  auto again = jf.open_random("bvtrader.DAT", 48);  // one file, one cache
  EXPECT_EQ(read(*traders, 2), rec(48, 'a'));
  traders->write(2, rec(48, 'B').data());
  traders->write(5, rec(48, 'E').data());  // beyond the end: record 4 reads as zeros
  EXPECT_EQ(read(*traders, 2), rec(48, 'B'));
  EXPECT_EQ(read(*again, 2), rec(48, 'B'));
  EXPECT_EQ(read(*again, 4), Bytes(48, 0));
  EXPECT_EQ(read(*again, 5), rec(48, 'E'));
  EXPECT_EQ(again->records(), 5);
  EXPECT_EQ(counted.reads(), 1);
  Bytes want(3 * 48, 'a');
  std::fill(want.begin() + 48, want.begin() + 96, 'B');
  want.resize(4 * 48, 0);
  want.resize(5 * 48, 'E');
  EXPECT_EQ(dir.read("BVTRADER.dat"), want);
}

// Another node appends and rewrites records while this one has the file cached.
TEST_F(RecordCacheTest, InvalidateSeesAnotherWritersChange) {
  dir.write("BVTRADER.dat", Bytes(3 * 48, 'a'));
  JournaledFiles jf(counted);
  auto traders = jf.open_random("BVTRADER.dat", 48);
  EXPECT_EQ(read(*traders, 2), rec(48, 'a'));
  EXPECT_EQ(traders->records(), 3);

  auto theirs = plain->open_random("BVTRADER.dat", 48);
  theirs->write(2, rec(48, 'Z').data());
  theirs->write(4, rec(48, 'N').data());

  // Until the caches are dropped this node sees its own copy.
  EXPECT_EQ(read(*traders, 2), rec(48, 'a'));
  EXPECT_EQ(traders->records(), 3);
  jf.invalidate_caches();
  EXPECT_EQ(read(*traders, 2), rec(48, 'Z'));
  EXPECT_EQ(read(*traders, 4), rec(48, 'N'));
  EXPECT_EQ(traders->records(), 4);

  // One file's own invalidate() does the same.
  theirs->write(3, rec(48, 'Y').data());
  traders->invalidate();
  EXPECT_EQ(read(*traders, 3), rec(48, 'Y'));
}

// Small blocks show the edges: a record across two blocks, and the least recently
// used block going first when the cache is full.
TEST_F(RecordCacheTest, RecordsAcrossBlocksAndEviction) {
  Bytes file;
  for (char c : std::string("abcdef")) file.insert(file.end(), 48, static_cast<std::uint8_t>(c));
  dir.write("BVTRADER.dat", file);
  JournalOptions opt;
  opt.block_size = 100;  // record 3 (bytes 96-143) spans blocks 0 and 1
  opt.max_blocks = 2;
  JournaledFiles jf(counted, opt);
  auto traders = jf.open_random("BVTRADER.dat", 48);
  EXPECT_EQ(read(*traders, 3), rec(48, 'c'));
  EXPECT_EQ(counted.reads(), 2);
  EXPECT_EQ(read(*traders, 1), rec(48, 'a'));  // block 0, cached
  EXPECT_EQ(read(*traders, 6), rec(48, 'f'));  // block 2 evicts block 1
  EXPECT_EQ(counted.reads(), 3);
  EXPECT_EQ(read(*traders, 1), rec(48, 'a'));  // block 0 still there
  EXPECT_EQ(counted.reads(), 3);
  EXPECT_EQ(read(*traders, 4), rec(48, 'd'));  // bytes 144-191: block 1 again
  EXPECT_EQ(counted.reads(), 4);
  // A write across a block edge goes to the file and into the block that is cached.
  traders->write(5, rec(48, 'E').data());  // bytes 192-239: blocks 1 and 2
  EXPECT_EQ(read(*traders, 5), rec(48, 'E'));
  EXPECT_EQ(counted.reads(), 5);  // block 2 came back for the read, after eviction
  EXPECT_EQ(read(*traders, 5), rec(48, 'E'));
  EXPECT_EQ(counted.reads(), 5);
}

}  // namespace
}  // namespace bv::store
