#include "bvsubs/data/market_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "data/byte_helpers.h"
#include "platform/files.h"
#include "store/journal.h"

namespace bv::data {
namespace {

class MarketFilesTest : public ::testing::Test {
 protected:
  // Writes the records of a file, record 1 first, each filled through its fields.
  void records(const char* name, std::size_t length,
               std::initializer_list<std::function<void(RecordChannel&)>> fills) {
    RecordChannel ch;
    ch.open(*fs, name, length);
    float n = 1;
    for (const auto& fill : fills) {
      ch.buffer().assign(length, 0);
      fill(ch);
      ch.put(n);
      n = n + 1;
    }
  }
  void traders(float count, std::initializer_list<const char*> names) {
    RecordChannel ch;
    ch.open(*fs, kTraderFile, kTraderLength);
    ch.set(TR_NAME, "");
    ch.set(TR_COUNT, count);
    ch.put(1);
    float n = 2;
    for (const char* name : names) {
      ch.set(TR_NAME, name);
      ch.set(TR_COUNT, 0);
      ch.set(TR_CASH, n * 1000.0f);
      ch.put(n);
      n = n + 1;
    }
  }

  test::TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
  State s;
  Channels channels{*fs};
  MarketFiles files{s, channels};
};

TEST_F(MarketFilesTest, XdatLoadsCountsAndHeaderValues) {
  records(kOptionFile, kOptionLength, {[](RecordChannel& ch) {
            ch.set(OP_TRADER, 4.0f);
            ch.set(OP_ISSUE, 77.0f);
          }});
  records(kStockFile, kStockLength,
          {[](RecordChannel& ch) {
             ch.set(ST_NAME, "");
             ch.set(ST_OUTSTANDING, 88.0f);
             ch.set(ST_HIGH, 1.5f);
             ch.set(ST_LOW, -2.0f);
             ch.set(ST_PRICE, 17.0f);
             ch.set(ST_BIAS, 3.0f);
             ch.set(ST_AUX, 99.0f);  // read from record 2 only
           },
           [](RecordChannel& ch) {
             ch.set(ST_NAME, "ABC Alpha Corp");
             ch.set(ST_AUX, 6.0f);
           },
           [](RecordChannel& ch) { ch.set(ST_NAME, "DEF Delta Echo"); }});
  records(kOwnerFile, kOwnerLength, {[](RecordChannel& ch) { ch.set(OW_TRADER, 9.0f); }});
  traders(3, {"ANN", "BOB"});

  files.XDAT();

  EXPECT_EQ(s.OPTIONS_COUNT, 4.0f);
  EXPECT_EQ(s.BASE_YEAR, 88.0f);
  EXPECT_EQ(s.HDR_B, 1.5f);
  EXPECT_EQ(s.HDR_C, -2.0f);
  EXPECT_EQ(s.HIST_INDEX, 17.0f);
  EXPECT_EQ(s.HDR_D, 3.0f);
  EXPECT_EQ(s.HDR_E, 6.0f);
  EXPECT_EQ(s.OWNERS_COUNT, 9.0f);
  EXPECT_EQ(s.TRADERS_COUNT, 3.0f);

  // The option, holdings and trader buffers hold record 1, the issue buffer record 2.
  EXPECT_EQ(channels[kOptions].num(OP_ISSUE), 77.0f);
  EXPECT_EQ(channels[kStocks].text(ST_NAME), "ABC Alpha Corp                  ");
  EXPECT_EQ(channels[kOwners].num(OW_TRADER), 9.0f);
  EXPECT_EQ(channels[kTraders].num(TR_COUNT), 3.0f);
  for (int c : {kTraders, kOwners, kStocks, kOptions}) EXPECT_TRUE(channels[c].is_open()) << c;
}

TEST_F(MarketFilesTest, XdatOnAnEmptyDirectoryCreatesTheFourFilesEmpty) {
  files.XDAT();
  EXPECT_EQ(s.TRADERS_COUNT, 0.0f);
  EXPECT_EQ(s.BASE_YEAR, 0.0f);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BVOPTION.dat", "BVOWNERS.dat", "BVSTOCKS.dat",
                                                     "BVTRADER.dat"}));
  EXPECT_EQ(dir.read(kTraderFile).size(), 0u);  // reading does not grow a file
}

constexpr const char* kAnn = "ANN SMITH                ";  // 25 characters
constexpr const char* kBob = "BOB JONES                ";

TEST_F(MarketFilesTest, GetrecFindsTheFirstExactMatch) {
  traders(5, {kBob, kAnn, "ann smith", kAnn});
  files.XDAT();
  s.USER_FULLNAME = kAnn;
  files.GETREC();
  EXPECT_EQ(s.FOUND_FLAG, 1.0f);
  EXPECT_EQ(s.TRADER_REC, 3.0f);  // record 5 holds the same name: the lower wins
  EXPECT_EQ(s.ISSUE_REC, 3.0f);
  EXPECT_EQ(channels[kTraders].num(TR_CASH), 3000.0f);  // the caller's record is in the buffer

  s.USER_FULLNAME = kBob;
  files.GETREC();
  EXPECT_EQ(s.TRADER_REC, 2.0f);
}

TEST_F(MarketFilesTest, GetrecComparesAllTwentyFiveCharacters) {
  traders(3, {kAnn, "Bob Jones  x"});
  files.XDAT();
  for (const char* key : {"ANN SMITH", "ann smith                ", "ANN SMITH               ",
                          "ANN SMITH                 ", "BOB JONES  X             "}) {
    SCOPED_TRACE(key);
    s.USER_FULLNAME = key;
    s.TRADER_REC = 42;
    s.FOUND_FLAG = 1;
    files.GETREC();
    EXPECT_EQ(s.FOUND_FLAG, 0.0f);
    EXPECT_EQ(s.TRADER_REC, 42.0f);  // unchanged when not found
    EXPECT_EQ(s.ISSUE_REC, 4.0f);    // the counter ran past the last record
  }
}

TEST_F(MarketFilesTest, GetrecScansOnlyUpToTheCountItReloads) {
  traders(1, {kAnn});  // record 2 holds a name but the count says no traders
  files.XDAT();
  s.USER_FULLNAME = kAnn;
  s.TRADER_REC = 7;
  files.GETREC();
  EXPECT_EQ(s.FOUND_FLAG, 0.0f);
  EXPECT_EQ(s.TRADER_REC, 7.0f);
  EXPECT_EQ(s.ISSUE_REC, 2.0f);

  // A trader added after XDAT is seen: GETREC reloads the count from record 1.
  RecordChannel other;
  other.open(*fs, kTraderFile, kTraderLength);
  other.get(1);
  other.set(TR_COUNT, 2.0f);
  other.put(1);
  files.GETREC();
  EXPECT_EQ(s.TRADERS_COUNT, 2.0f);
  EXPECT_EQ(s.FOUND_FLAG, 1.0f);
  EXPECT_EQ(s.TRADER_REC, 2.0f);
}

TEST_F(MarketFilesTest, FirstFreeRecordIsTheLowestOwnerZeroWithinTheCount) {
  auto owner = [](float trader) {
    return [trader](RecordChannel& ch) {
      ch.set(OW_TRADER, trader);
      ch.set(OW_SHARES, 10.0f);
    };
  };
  records(kOwnerFile, kOwnerLength, {owner(6), owner(2), owner(0), owner(3), owner(0), owner(0)});
  channels.open(kOwners, kOwnerFile, kOwnerLength);
  RecordChannel& ch = channels[kOwners];

  EXPECT_EQ(first_free_record(ch, OW_TRADER, 6), 3.0f);
  EXPECT_EQ(ch.num(OW_SHARES), 10.0f);                   // the buffer holds the free record found
  EXPECT_EQ(first_free_record(ch, OW_TRADER, 2), 0.0f);  // free records beyond the count
  EXPECT_EQ(first_free_record(ch, OW_TRADER, 1), 0.0f);
  EXPECT_EQ(first_free_record(ch, OW_TRADER, 0), 0.0f);

  records(kMessageFile, kMessageLength,
          {[](RecordChannel& c) { c.set(PM_TRADER, 3.0f); },
           [](RecordChannel& c) {
             c.set(PM_TRADER, 5.0f);
             c.set(PM_FLAG, 0.0f);
           },
           [](RecordChannel& c) {
             c.set(PM_TRADER, 0.0f);
             c.set(PM_FLAG, 1.0f);
           }});
  channels.open(kMessages, kMessageFile, kMessageLength);
  EXPECT_EQ(first_free_record(channels[kMessages], PM_TRADER, 3), 3.0f);
}

// The search from a later record (a run of posts that knows the records before it to
// be in use): the first free record from there, and the buffer left as the plain
// loop's reads leave it.
TEST_F(MarketFilesTest, FirstFreeRecordFromALaterRecord) {
  auto owner = [](float trader, float shares) {
    return [trader, shares](RecordChannel& ch) {
      ch.set(OW_TRADER, trader);
      ch.set(OW_SHARES, shares);
    };
  };
  records(kOwnerFile, kOwnerLength,
          {owner(6, 1), owner(2, 2), owner(0, 3), owner(3, 4), owner(0, 5), owner(4, 6)});
  // Through the door's cached files too, where the records are looked at in place.
  store::JournaledFiles cached(*fs);
  Channels cached_channels{cached};
  for (Channels* on : {&channels, &cached_channels}) {
    SCOPED_TRACE(on == &channels ? "plain files" : "cached files");
    on->open(kOwners, kOwnerFile, kOwnerLength);
    RecordChannel& ch = (*on)[kOwners];
    struct Case {
      float count, from, found, shares_in_buffer;
    };
    for (const Case& c : std::initializer_list<Case>{
             {6, 2, 3, 3},  // from the start
             {6, 3, 3, 3},  // from the free record itself
             {6, 4, 5, 5},  // the one behind
             {6, 6, 0, 6},  // none from there: the buffer holds the last record read
             {4, 4, 0, 4},  // none within the count
             {6, 1, 3, 3},  // never the header
         }) {
      SCOPED_TRACE(c.from);
      ch.get(1);
      EXPECT_EQ(first_free_record(ch, OW_TRADER, c.count, c.from), c.found);
      EXPECT_EQ(ch.num(OW_SHARES), c.shares_in_buffer);
    }
  }
}

}  // namespace
}  // namespace bv::data
