#include "bvsubs/data/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "data/byte_helpers.h"
#include "platform/files.h"

namespace bv::data {
namespace {

using test::Bytes;
using test::bytes_of;
using test::cat;

// A record of `length` bytes: head, then spaces. Built whole rather than grown from a
// short literal, which GCC 12 at -O3 takes for a copy out of bounds (-Warray-bounds).
Bytes spaced(const Bytes& head, std::size_t length) {
  Bytes record(length, ' ');
  for (std::size_t i = 0; i < head.size() && i < length; ++i) record[i] = head[i];
  return record;
}

class LayoutTest : public ::testing::Test {
 protected:
  // Writes record 1 of a fresh file through a channel and returns the file's bytes.
  template <typename Fill>
  Bytes written(const std::string& name, std::size_t length, Fill fill) {
    RecordChannel ch;
    ch.open(*fs, name, length);
    fill(ch);
    ch.put(1);
    ch.close();
    return dir.read(name);
  }

  test::TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
};

TEST_F(LayoutTest, TraderRecordBytes) {
  Bytes got = written("BVTRADER.dat", kTraderLength, [](RecordChannel& ch) {
    ch.set(TR_NAME, "JOHN Q PUBLIC");
    ch.set(TR_COUNT, 7.0f);
    ch.set(TR_CASH, 10000.0f);
    ch.set(TR_NETWORTH, 5.0f);
    ch.set(TR_ROR, -1.0f);
    ch.set(TR_AUX1, 1.0f);
    ch.set(TR_AUX2, -1.0f);
    ch.set(TR_AUX3, 300.0f);
  });
  Bytes want = cat(bytes_of("JOHN Q PUBLIC            "),  // 25 characters
                   {0x07, 0x00,                            // TR.COUNT at 25-26
                    0x00, 0x40, 0x1C, 0x8E,                // TR.CASH 10000
                    0x00, 0x00, 0x20, 0x83,                // TR.NETWORTH 5
                    0x00, 0x00, 0x80, 0x81,                // TR.ROR -1
                    0x01, 0x00, 0xFF, 0xFF, 0x2C, 0x01,    // TR.AUX1..3
                    0x00, 0x00, 0x00});                    // not mapped
  EXPECT_EQ(got, want);
}

TEST_F(LayoutTest, IssueRecordBytesPutHistorySlotOneAt58) {
  Bytes got = written("BVSTOCKS.dat", kStockLength, [](RecordChannel& ch) {
    ch.set(ST_NAME, "ABC Alpha Bravo Charlie Industries");  // cut to 32
    ch.set(ST_OUTSTANDING, 100.0f);
    ch.set(ST_HIGH, 5.0f);
    ch.set(ST_LOW, 1.0f);
    ch.set(ST_PRICE, -2.5f);
    ch.set(ST_BIAS, -3.0f);
    ch.set(ST_SYSLOG, 1.0f);
    ch.set(ST_AUX, 2.0f);
    ch.set(ST_HIST(1), 5.0f);
    ch.set(ST_HIST(2), 100.0f);
    ch.set(ST_HIST(60), 1.0f);
  });
  Bytes want = cat(bytes_of("ABC Alpha Bravo Charlie Industri"),
                   {0x00, 0x00, 0x48, 0x87,    // ST.OUTSTANDING 100 at 32
                    0x00, 0x00, 0x20, 0x83,    // ST.HIGH 5 at 36
                    0x00, 0x00, 0x00, 0x81,    // ST.LOW 1 at 40
                    0x00, 0x00, 0xA0, 0x82,    // ST.PRICE -2.5 at 44
                    0xFD, 0xFF,                // ST.BIAS -3 at 48
                    0x01, 0x00,                // ST.SYSLOG at 50
                    0x02, 0x00,                // ST.AUX at 52
                    0x00, 0x00, 0x00, 0x00,    // 54-57 not mapped
                    0x00, 0x00, 0x20, 0x83,    // slot 1 at 58-61
                    0x00, 0x00, 0x48, 0x87});  // slot 2 at 62-65
  want.resize(294, 0);                         // slots 3..59 zero
  want = cat(want, {0x00, 0x00, 0x00, 0x81});  // slot 60 at 294-297
  want.resize(320, 0);                         // 298-319 not mapped
  EXPECT_EQ(got, want);
}

TEST_F(LayoutTest, HoldingOptionMessageAndLogRecordBytes) {
  EXPECT_EQ(written("BVOWNERS.dat", kOwnerLength,
                    [](RecordChannel& ch) {
                      ch.set(OW_TRADER, 2.0f);
                      ch.set(OW_ISSUE, 3.0f);
                      ch.set(OW_SHARES, -100.0f);
                      ch.set(OW_TAG, 1.0f);
                      ch.set(OW_PRICE, 5.0f);
                    }),
            (Bytes{0x02, 0x00, 0x03, 0x00, 0x9C, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x20, 0x83}));

  EXPECT_EQ(written("BVOPTION.dat", kOptionLength,
                    [](RecordChannel& ch) {
                      ch.set(OP_TRADER, 2.0f);
                      ch.set(OP_ISSUE, 3.0f);
                      ch.set(OP_COUNT, 10.0f);
                      ch.set(OP_EXPIRY, 12.0f);
                      ch.set(OP_STRIKE, 50.0f);
                      ch.set(OP_KIND, "CA");
                      ch.set(OP_PRICE, 0.375f);
                    }),
            (Bytes{0x02, 0x00, 0x03, 0x00, 0x0A, 0x00, 0x0C, 0x00, 0x32, 0x00, 'C', 'A', 0x00, 0x00,
                   0x40, 0x7F}));

  Bytes message = written("BVPMSG.dat", kMessageLength, [](RecordChannel& ch) {
    ch.set(PM_TRADER, 4.0f);
    ch.set(PM_FLAG, 1.0f);
    ch.set(PM_TEXT, "You bought 10 shares.");
  });
  Bytes want_message = spaced(cat({0x04, 0x00, 0x01, 0x00}, bytes_of("You bought 10 shares.")), 78);
  EXPECT_EQ(message, want_message);

  Bytes log_header = written("BVSMSG.dat", kLogLength, [](RecordChannel& ch) {
    ch.set(SM_COUNT, 3.0f);
    ch.set(SM_FILL, "");
  });
  Bytes want_log = spaced({0x03, 0x00}, 72);
  EXPECT_EQ(log_header, want_log);
}

TEST_F(LayoutTest, HistorySlotsOutsideOneToSixtyDoNotExist) {
  EXPECT_THROW(ST_HIST(0), FieldError);
  EXPECT_THROW(ST_HIST(61), FieldError);
  EXPECT_EQ(ST_HIST(1).offset, 58u);
  EXPECT_EQ(ST_HIST(60).offset, 294u);
}

TEST_F(LayoutTest, HeaderUpdateChangesOnlyTheCountField) {
  // Record 1 of a trader file full of bytes no field would write, and a second record.
  Bytes original(2 * kTraderLength);
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
  dir.write("BVTRADER.dat", original);

  RecordChannel ch;
  ch.open(*fs, "BVTRADER.dat", kTraderLength);
  ch.get(1);
  ch.set(TR_COUNT, 5.0f);
  ch.put(1);
  ch.close();

  Bytes want = original;
  want[25] = 0x05;
  want[26] = 0x00;
  EXPECT_EQ(dir.read("BVTRADER.dat"), want);

  // The system log header after an update reads as the count and 70 spaces.
  Bytes log = spaced({0x01, 0x00}, 72);
  dir.write("BVSMSG.dat", log);
  ch.open(*fs, "BVSMSG.dat", kLogLength);
  ch.get(1);
  ch.set(SM_COUNT, 2.0f);
  ch.put(1);
  ch.close();
  Bytes want_log = spaced({0x02, 0x00}, 72);
  EXPECT_EQ(dir.read("BVSMSG.dat"), want_log);
}

TEST_F(LayoutTest, ReadingPastTheEndGivesZeros) {
  dir.write("BVOWNERS.dat", Bytes(12, 0x55));
  RecordChannel ch;
  ch.open(*fs, "BVOWNERS.dat", kOwnerLength);
  ch.get(1);
  ch.get(3);
  EXPECT_EQ(ch.buffer(), Bytes(12, 0));
  EXPECT_EQ(ch.num(OW_TRADER), 0.0f);
  EXPECT_EQ(ch.num(OW_PRICE), 0.0f);
  EXPECT_EQ(ch.records(), 1);

  // A half record at the end reads with zeros after the bytes that are there.
  dir.write("BVOPTION.dat", Bytes(16 + 6, 0x11));
  ch.open(*fs, "BVOPTION.dat", kOptionLength);
  ch.get(2);
  EXPECT_EQ(ch.buffer(), (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LayoutTest, FileNamesAreNotCaseSensitive) {
  RecordChannel ch;
  ch.open(*fs, "BVPMSG.DAT", kMessageLength);
  ch.set(PM_TRADER, 9.0f);
  ch.put(1);
  ch.close();
  ch.open(*fs, "BVPMSG.dat", kMessageLength);
  ch.get(1);
  EXPECT_EQ(ch.num(PM_TRADER), 9.0f);
  ch.close();
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"BVPMSG.DAT"});

  // A file the board created in its own spelling is the file, not a new one.
  Bytes board(kTraderLength, 0);
  board[25] = 0x03;
  dir.write("bvtrader.DAT", board);
  ch.open(*fs, kTraderFile, kTraderLength);
  ch.get(1);
  EXPECT_EQ(ch.num(TR_COUNT), 3.0f);
  ch.close();
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BVPMSG.DAT", "bvtrader.DAT"}));
}

TEST_F(LayoutTest, SettingAValueTheFieldCannotHoldThrowsAndLeavesTheBuffer) {
  RecordChannel ch;
  ch.open(*fs, "BVTRADER.dat", kTraderLength);
  ch.set(TR_NAME, "ANN");
  ch.set(TR_COUNT, 2.0f);
  ch.set(TR_CASH, 1.0f);
  const Bytes before = ch.buffer();

  try {
    ch.set(TR_CASH, 0x1p127f);
    FAIL() << "no error";
  } catch (const FieldError& e) {
    EXPECT_NE(std::string(e.what()).find("TR.CASH"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ch.set(TR_NETWORTH, std::numeric_limits<float>::infinity()), FieldError);
  EXPECT_THROW(ch.set(TR_COUNT, 40000.0f), FieldError);
  EXPECT_THROW(ch.set(TR_AUX1, -32769.0f), FieldError);
  EXPECT_EQ(ch.buffer(), before);

  // A field of another file's layout, or of the wrong kind, is a programming error.
  EXPECT_THROW(ch.set(OW_SHARES, 1.0f), std::logic_error);
  EXPECT_THROW(ch.set(TR_NAME, 1.0f), std::logic_error);
  EXPECT_THROW(ch.set(TR_CASH, "X"), std::logic_error);
  EXPECT_EQ(ch.buffer(), before);
}

}  // namespace
}  // namespace bv::data
