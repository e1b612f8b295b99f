// Reads a channel takes straight out of the journaled files' cache (record spans),
// and scans that look at records in place: every read still gives what the file
// holds for this program (held writes, other handles' writes, rollbacks, blocks
// dropped), and a scan leaves the buffer as its loop of reads would.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "data/byte_helpers.h"
#include "fakes/failing_files.h"
#include "platform/files.h"
#include "store/journal.h"

namespace bv::store {
namespace {

using data::RecordBytes;
using data::RecordChannel;
using data::test::Bytes;
using data::test::TempDir;
using testing::FailingFiles;

Bytes rec(char c) {
  return Bytes(48, static_cast<std::uint8_t>(c));
}

class RecordSpanTest : public ::testing::Test {
 protected:
  // Six trader records "a" to "f", in blocks of 100 bytes: record 3 (bytes 96-143)
  // lies across blocks 0 and 1, record 5 across blocks 1 and 2.
  RecordSpanTest() {
    Bytes file;
    for (char c : std::string("abcdef")) file.insert(file.end(), 48, static_cast<std::uint8_t>(c));
    dir.write("BVTRADER.dat", file);
  }
  // The first byte of each record read, the records read in this order.
  static std::string at(RecordChannel& ch, std::initializer_list<float> records) {
    std::string got;
    for (float r : records) {
      ch.get(r);
      got += static_cast<char>(ch.buffer()[0]);
    }
    return got;
  }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> plain = platform::make_directory_files(dir.path());
  FailingFiles counted{*plain};
};

TEST_F(RecordSpanTest, ReadsSeeHeldWritesOtherHandlesRollbackAndDroppedBlocks) {
  JournalOptions opt;
  opt.block_size = 100;
  opt.max_blocks = 2;
  JournaledFiles jf(counted, opt);
  RecordChannel ch;
  ch.open(jf, "BVTRADER.dat", 48);
  EXPECT_EQ(at(ch, {1, 2, 3, 4, 5, 6}), "abcdef");
  EXPECT_EQ(counted.reads(), 3);  // one read a block, however many records it holds

  // Held writes: one into a cached block the channel reads from, one into a block
  // not cached (read in later with the held write laid over it).
  auto other = jf.open_random("bvtrader.DAT", 48);
  jf.begin();
  EXPECT_EQ(at(ch, {4}), "d");
  ch.buffer() = rec('D');
  ch.put(4);
  EXPECT_EQ(at(ch, {4}), "D");
  other->write(2, rec('B').data());
  EXPECT_EQ(at(ch, {1, 2}), "aB");
  EXPECT_EQ(at(ch, {3, 5, 6, 4}), "cefD");
  jf.rollback();
  EXPECT_EQ(at(ch, {2, 4}), "bd");

  // A block dropped to make room takes the channel's span into it along.
  EXPECT_EQ(at(ch, {1}), "a");
  Bytes b(48);
  other->read(4, b.data());
  other->read(6, b.data());  // block 0 goes
  other->write(2, rec('W').data());
  EXPECT_EQ(at(ch, {2}), "W");

  // Another program's write is seen once the caches are dropped, not before.
  JournaledFiles big(counted);
  RecordChannel cached;
  cached.open(big, "BVTRADER.dat", 48);
  EXPECT_EQ(at(cached, {5}), "e");
  plain->open_random("BVTRADER.dat", 48)->write(5, rec('Z').data());
  EXPECT_EQ(at(cached, {5}), "e");
  big.invalidate_caches();
  EXPECT_EQ(at(cached, {5}), "Z");
  // Beyond the end: zeros.
  cached.get(9.0f);
  EXPECT_EQ(cached.buffer(), Bytes(48, 0));
}

// A record file that counts the reads a channel asks of it and hands on everything
// else, its spans included.
struct CountedReads : platform::RecordFile {
  explicit CountedReads(std::unique_ptr<platform::RecordFile> f) : file(std::move(f)) {}
  void read(long record, std::uint8_t* buffer) override {
    ++reads;
    file->read(record, buffer);
  }
  void write(long record, const std::uint8_t* buffer) override { file->write(record, buffer); }
  long records() override { return file->records(); }
  std::size_t record_length() const override { return file->record_length(); }
  const std::string& path() const override { return file->path(); }
  void sync() override { file->sync(); }
  platform::RecordSpan span(long record) override { return file->span(record); }
  std::unique_ptr<platform::RecordFile> file;
  int reads = 0;
};

// A file read in no order (the names of a listing's holders): the spans of the blocks
// read before are kept, so a record in any of them is copied without a call into the
// file, for as long as the file's generation stands.
TEST_F(RecordSpanTest, ReadsInNoOrderCopyFromTheSpansReadBefore) {
  JournalOptions opt;
  opt.block_size = 96;  // two records a block: 1-2, 3-4, 5-6
  JournaledFiles jf(counted, opt);
  auto file = std::make_unique<CountedReads>(jf.open_random("BVTRADER.dat", 48));
  CountedReads& calls = *file;
  RecordChannel ch;
  ch.adopt(std::move(file), "BVTRADER.dat");
  EXPECT_EQ(at(ch, {1, 3, 5}), "ace");
  EXPECT_EQ(calls.reads, 3);
  EXPECT_EQ(at(ch, {4, 2, 6, 1, 3, 5, 2.4f}), "dbfaceb");
  EXPECT_EQ(calls.reads, 3);

  // This program's own writes change the kept copies in place.
  jf.begin();
  ch.buffer() = rec('B');
  ch.put(2);
  EXPECT_EQ(at(ch, {4, 2, 6}), "dBf");
  // A rollback, or another program's write seen, reads the file again.
  jf.rollback();
  EXPECT_EQ(at(ch, {2, 4}), "bd");
  plain->open_random("BVTRADER.dat", 48)->write(6, rec('Z').data());
  jf.invalidate_caches();
  EXPECT_EQ(at(ch, {6, 1, 3}), "Zac");
  // Closed, nothing is kept: a file opened again is read afresh.
  ch.close();
  ch.open(jf, "BVTRADER.dat", 48);
  EXPECT_EQ(at(ch, {1, 6}), "aZ");
}

TEST_F(RecordSpanTest, ScanLeavesTheBufferAsTheLoopOfReadsWould) {
  JournalOptions opt;
  opt.block_size = 100;
  JournaledFiles jf(counted, opt);
  RecordChannel ch;
  ch.open(jf, "BVTRADER.dat", 48);
  auto first_byte = [](const RecordBytes& r) { return r.text(data::TR_NAME)[0]; };

  // Stopped by a take: the buffer holds that record.
  std::vector<long> taken;
  long ended = ch.scan(
      2, 6, [&](const RecordBytes& r) { return first_byte(r) == 'c' || first_byte(r) == 'e'; },
      [&](long n) {
        taken.push_back(n);
        return ch.buffer()[0] == 'e';
      });
  EXPECT_EQ(ended, 5);
  EXPECT_EQ(taken, (std::vector<long>{3, 5}));
  EXPECT_EQ(ch.buffer(), rec('e'));
  // Run to the end: the last record read, here one past the file's end (zeros).
  EXPECT_EQ(ch.scan(
                2, 7, [](const RecordBytes&) { return false; }, [](long) { return true; }),
            0);
  EXPECT_EQ(ch.buffer(), Bytes(48, 0));
  EXPECT_EQ(ch.scan(
                2, 6, [](const RecordBytes&) { return false; }, [](long) { return true; }),
            0);
  EXPECT_EQ(ch.buffer(), rec('f'));
  // An empty range reads nothing.
  ch.buffer() = rec('x');
  EXPECT_EQ(ch.scan(
                2, 1, [](const RecordBytes&) { return true; }, [](long) { return true; }),
            0);
  EXPECT_EQ(ch.buffer(), rec('x'));

  // A take that writes the file: later records and later reads see the write.
  jf.begin();
  std::string seen;
  ch.scan(
      1, 6,
      [&](const RecordBytes& r) {
        seen += first_byte(r);
        return first_byte(r) == 'b';
      },
      [&](long n) {
        ch.buffer() = rec('Q');
        ch.put(static_cast<float>(n + 1));
        return false;
      });
  EXPECT_EQ(seen, "abQdef");
  EXPECT_EQ(at(ch, {3}), "Q");
  jf.rollback();
}

TEST(RecordLoopTest, LoopBoundsAndWholeKeys) {
  struct Case {
    float last;
    long last_record;
    float loop_end;
  };
  for (const Case& c :
       {Case{1.0f, 1, 2.0f}, Case{5.5f, 5, 6.0f}, Case{-3.0f, 1, 2.0f},
        Case{std::nanf(""), 1, 2.0f}, Case{32767.0f, 32767, 32768.0f}, Case{2.0f, 2, 3.0f}}) {
    EXPECT_EQ(data::last_record(c.last), c.last_record) << c.last;
    EXPECT_EQ(data::loop_end(c.last), c.loop_end) << c.last;
  }
  // A key equals a stored 2-byte number exactly when the number equals the value.
  Bytes owner = {0x07, 0x00, 0x00, 0x80};  // OW_TRADER 7, OW_ISSUE -32768
  RecordBytes r(owner.data());
  EXPECT_EQ(r.whole(data::OW_TRADER), data::whole_key(7.0f));
  EXPECT_EQ(r.whole(data::OW_ISSUE), data::whole_key(-32768.0f));
  for (float v : {7.5f, 40000.0f, -32769.0f, std::nanf(""), 0.0f})
    EXPECT_NE(r.whole(data::OW_TRADER), data::whole_key(v)) << v;
}

}  // namespace
}  // namespace bv::store
