#include "bvsubs/data/market_builder.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "bvsubs/data/market_files.h"
#include "data/byte_helpers.h"

namespace bv::data {
namespace {

using test::Bytes;
using test::bytes_of;
using test::cat;

IssuePlan issue(const std::string& ticker, const std::string& name) {
  IssuePlan i{ticker, name, 12.5f, {}, 20.0f, 5.0f, -2, 0};
  for (std::size_t slot = 0; slot < kHistorySlots; ++slot)
    i.history[slot] = static_cast<float>(slot + 1);
  return i;
}

MarketPlan market() {
  MarketPlan m;
  m.base_year = 88;
  m.hist_index = 17;
  m.syslog = true;
  m.issues = {issue("ABC", "Alpha Bravo Corp"), issue("XYZ", "Xylophone Yards and Zither Works")};
  m.issues[1].outstanding = 1500;
  return m;
}

class MarketBuilderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
};

TEST_F(MarketBuilderTest, WritesTheStockListAndEmptyCountedFiles) {
  create_market(*fs, market());

  Bytes stocks = dir.read("BVSTOCKS.dat");
  ASSERT_EQ(stocks.size(), 3u * 320u);
  Bytes header = cat(Bytes(32, ' '), {0x00, 0x00, 0x30, 0x87,  // ST.OUTSTANDING: base year 88
                                      0,    0,    0,    0,    0, 0, 0, 0,  // ST.HIGH, ST.LOW
                                      0x00, 0x00, 0x08, 0x85,  // ST.PRICE: history index 17
                                      0x00, 0x00,              // ST.BIAS
                                      0x01, 0x00});            // ST.SYSLOG
  header.resize(320, 0);
  EXPECT_EQ(Bytes(stocks.begin(), stocks.begin() + 320), header);
  EXPECT_EQ(Bytes(stocks.begin() + 320, stocks.begin() + 352),
            bytes_of("ABC Alpha Bravo Corp            "));
  EXPECT_EQ(Bytes(stocks.begin() + 640, stocks.begin() + 672),
            bytes_of("XYZ Xylophone Yards and Zither W"));
  EXPECT_EQ(Bytes(stocks.begin() + 320 + 44, stocks.begin() + 320 + 50),
            (Bytes{0x00, 0x00, 0x48, 0x84, 0xFE, 0xFF}));  // ST.PRICE 12.5, ST.BIAS -2

  Bytes trader = cat(Bytes(25, ' '), {0x01, 0x00});
  trader.resize(48, 0);
  EXPECT_EQ(dir.read("BVTRADER.dat"), trader);
  EXPECT_EQ(dir.read("BVOWNERS.dat"), (Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dir.read("BVOPTION.dat"),
            (Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', 0, 0, 0, 0}));
  EXPECT_EQ(dir.read("BVPMSG.dat"), cat({0x01, 0x00, 0x00, 0x00}, Bytes(74, ' ')));
  EXPECT_EQ(dir.read("BVSMSG.dat"), cat({0x01, 0x00}, Bytes(70, ' ')));
}

TEST_F(MarketBuilderTest, TheSessionReadsTheNewMarketBack) {
  create_market(*fs, market());
  State s;
  Channels channels(*fs);
  MarketFiles files(s, channels);
  files.XDAT();
  EXPECT_EQ(s.BASE_YEAR, 88.0f);
  EXPECT_EQ(s.HIST_INDEX, 17.0f);
  EXPECT_EQ(s.TRADERS_COUNT, 1.0f);
  EXPECT_EQ(s.OWNERS_COUNT, 1.0f);
  EXPECT_EQ(s.OPTIONS_COUNT, 1.0f);
  EXPECT_EQ(s.HDR_B + s.HDR_C + s.HDR_D + s.HDR_E, 0.0f);

  RecordChannel& st = channels[kStocks];
  st.get(1);
  EXPECT_EQ(st.num(ST_SYSLOG), 1.0f);
  st.get(3);
  EXPECT_EQ(st.text(ST_NAME), "XYZ Xylophone Yards and Zither W");
  EXPECT_EQ(st.num(ST_OUTSTANDING), 1500.0f);
  EXPECT_EQ(st.num(ST_HIGH), 20.0f);
  EXPECT_EQ(st.num(ST_LOW), 5.0f);
  EXPECT_EQ(st.num(ST_PRICE), 12.5f);
  EXPECT_EQ(st.num(ST_BIAS), -2.0f);
  EXPECT_EQ(st.num(ST_HIST(1)), 1.0f);
  EXPECT_EQ(st.num(ST_HIST(17)), 17.0f);
  EXPECT_EQ(st.num(ST_HIST(60)), 60.0f);
  EXPECT_EQ(st.records(), 3);

  s.USER_FULLNAME = "ANN SMITH                ";
  files.GETREC();
  EXPECT_EQ(s.FOUND_FLAG, 0.0f);
}

TEST_F(MarketBuilderTest, TruncatesExistingFilesFoundInAnyCase) {
  dir.write("bvtrader.DAT", Bytes(5 * 48, 0x77));
  dir.write("BVSTOCKS.dat", Bytes(9 * 320, 0x77));
  MarketPlan m = market();
  m.syslog = false;
  m.issues.pop_back();
  create_market(*fs, m);

  Bytes trader = cat(Bytes(25, ' '), {0x01, 0x00});
  trader.resize(48, 0);
  EXPECT_EQ(dir.read("bvtrader.DAT"), trader);
  EXPECT_EQ(dir.read("BVSTOCKS.dat").size(), 2u * 320u);
  EXPECT_EQ(dir.read("BVSTOCKS.dat")[50], 0x00);  // ST.SYSLOG off
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"BVOPTION.dat", "BVOWNERS.dat", "BVPMSG.dat", "BVSMSG.dat",
                                      "BVSTOCKS.dat", "bvtrader.DAT"}));
}

TEST_F(MarketBuilderTest, BadMarketDescriptionsAreRefusedBeforeAnyFileIsTouched) {
  dir.write("BVTRADER.dat", Bytes(3 * 48, 0x77));
  struct Bad {
    const char* what;
    MarketPlan plan;
  };
  std::vector<Bad> bad;
  auto with = [](auto change) {
    MarketPlan m = market();
    change(m);
    return m;
  };
  bad.push_back({"the ticker \"AB\" is not exactly 3 characters",
                 with([](MarketPlan& m) { m.issues[1].ticker = "AB"; })});
  bad.push_back({"the ticker \"ABCD\" is not exactly 3 characters",
                 with([](MarketPlan& m) { m.issues[0].ticker = "ABCD"; })});
  bad.push_back({"the history index 0 is not a history slot (1 to 60)",
                 with([](MarketPlan& m) { m.hist_index = 0; })});
  bad.push_back({"the history index 61 is not a history slot (1 to 60)",
                 with([](MarketPlan& m) { m.hist_index = 61; })});
  bad.push_back({"the base year 100 is not a two-digit year (0 to 99)",
                 with([](MarketPlan& m) { m.base_year = 100; })});
  bad.push_back({"the base year -1 is not a two-digit year (0 to 99)",
                 with([](MarketPlan& m) { m.base_year = -1; })});
  bad.push_back(
      {"a market needs at least one issue", with([](MarketPlan& m) { m.issues.clear(); })});
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      create_market(*fs, b.plan);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.what), std::string::npos) << e.what();
    }
  }

  // Values the issue record cannot hold name the issue and the field.
  const std::pair<const char*, MarketPlan> unstorable[] = {
      {"ST.BIAS", with([](MarketPlan& m) { m.issues[1].bias = 40000; })},
      {"ST.PRICE",
       with([](MarketPlan& m) { m.issues[1].price = std::numeric_limits<float>::infinity(); })},
      {"ST.HIST", with([](MarketPlan& m) { m.issues[1].history[59] = 0x1p127f; })},
  };
  for (const auto& [field, plan] : unstorable) {
    SCOPED_TRACE(field);
    try {
      create_market(*fs, plan);
      ADD_FAILURE() << "no error";
    } catch (const FieldError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("issue XYZ"), std::string::npos) << what;
      EXPECT_NE(what.find(field), std::string::npos) << what;
    }
  }

  EXPECT_EQ(dir.entries(), std::vector<std::string>{"BVTRADER.dat"});
  EXPECT_EQ(dir.read("BVTRADER.dat"), Bytes(3 * 48, 0x77));
}

}  // namespace
}  // namespace bv::data
