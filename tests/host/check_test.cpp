#include "host/cli/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/market/check.h"
#include "platform/files.h"

namespace bv::host {
namespace {

using bv::testing::TempDir;
namespace fs = std::filesystem;

// "00 00 16 88" -> the four bytes.
std::string hex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// A single's four bytes as a field stores them.
std::string single(float v) {
  std::string bytes(4, '\0');
  data::mbf_encode(v, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

void patch(const std::string& dir, const char* name, std::size_t offset, const std::string& bytes) {
  std::fstream f(dir + "/" + name, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f) << name;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void append(const std::string& dir, const char* name, const std::string& bytes) {
  std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::app);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new market with two traders, a long and a short holding of AMR (60 shares
// outstanding net), a free holding record, a call on BKB and a broker message:
//   BVTRADER.dat count 3: 2 "ANN LEE", 3 "BOB RAY";
//   BVOWNERS.dat count 4: 2 = ANN 100 AMR, 3 = BOB -40 AMR, 4 free (issue 99);
//   BVOPTION.dat count 2: 2 = ANN 5 BKB calls, June, strike 20;
//   BVPMSG.dat count 2: 2 to BOB.
// Issue r of BVSTOCKS.dat starts at byte (r - 1) x 320: AMR 2, BKB 3, CDW 4, DLT 5.
// The check and the door's refusal on the files of dir, as the commands run them.
std::vector<std::string> check_dir(const std::string& dir) {
  return check_market(*platform::make_directory_files(dir), dir);
}
std::optional<std::string> unusable_dir(const std::string& dir) {
  return market_unusable(*platform::make_directory_files(dir), dir);
}

void make_market(const std::string& dir) {
  init_market(dir, 24, false);
  auto files = platform::make_directory_files(dir);
  data::RecordChannel c;
  auto put = [&](float record, const std::function<void()>& fill) {
    c.buffer().assign(c.record_length(), 0);
    fill();
    c.put(record);
  };
  c.open(*files, data::kTraderFile, data::kTraderLength);
  put(1, [&] {
    c.set(data::TR_NAME, "");
    c.set(data::TR_COUNT, 3);
  });
  put(2, [&] {
    c.set(data::TR_NAME, "ANN LEE");
    c.set(data::TR_CASH, 6575.0f);
  });
  put(3, [&] {
    c.set(data::TR_NAME, "BOB RAY");
    c.set(data::TR_CASH, 11329.0f);
  });
  c.open(*files, data::kOwnerFile, data::kOwnerLength);
  put(1, [&] { c.set(data::OW_TRADER, 4); });
  put(2, [&] {
    c.set(data::OW_TRADER, 2);
    c.set(data::OW_ISSUE, 2);
    c.set(data::OW_SHARES, 100);
    c.set(data::OW_PRICE, 34.25f);
  });
  put(3, [&] {
    c.set(data::OW_TRADER, 3);
    c.set(data::OW_ISSUE, 2);
    c.set(data::OW_SHARES, -40);
    c.set(data::OW_PRICE, 34.25f);
  });
  put(4, [&] {
    c.set(data::OW_ISSUE, 99);
    c.set(data::OW_SHARES, 7);
  });
  c.open(*files, data::kStockFile, data::kStockLength);
  c.get(2);
  c.set(data::ST_OUTSTANDING, 60);
  c.put(2);
  c.open(*files, data::kOptionFile, data::kOptionLength);
  put(1, [&] {
    c.set(data::OP_TRADER, 2);
    c.set(data::OP_KIND, "");
  });
  put(2, [&] {
    c.set(data::OP_TRADER, 2);
    c.set(data::OP_ISSUE, 3);
    c.set(data::OP_COUNT, 5);
    c.set(data::OP_EXPIRY, 6);
    c.set(data::OP_STRIKE, 20);
    c.set(data::OP_KIND, "CA");
    c.set(data::OP_PRICE, 1.5f);
  });
  c.open(*files, data::kMessageFile, data::kMessageLength);
  put(1, [&] {
    c.set(data::PM_TRADER, 2);
    c.set(data::PM_TEXT, "");
  });
  put(2, [&] {
    c.set(data::PM_TRADER, 3);
    c.set(data::PM_FLAG, 1);
    c.set(data::PM_TEXT, "Hi");
  });
  c.close();
}

TEST(HostCheck, NewMarketIsClean) {
  TempDir dir;
  init_market(dir.path(), 24, false);
  EXPECT_EQ(check_dir(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(unusable_dir(dir.path()), std::nullopt);
}

// The short counts against the long: 100 - 40 = 60 outstanding. The free record's
// issue 99 and 7 shares are not looked at.
TEST(HostCheck, MarketWithTradersShortsAndOptionsIsClean) {
  TempDir dir;
  make_market(dir.path());
  EXPECT_EQ(check_dir(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(unusable_dir(dir.path()), std::nullopt);
}

struct Fault {
  const char* what;
  std::function<void(const std::string& dir)> plant;
  std::vector<std::string> problems;
  bool unusable;  // the door refuses to start: market_unusable gives the first problem
};

const Fault kFaults[] = {
    {"missing file",
     [](auto& d) { fs::remove(d + "/BVOPTION.dat"); },
     {"BVOPTION.dat is missing"},
     true},
    {"partial record",
     [](auto& d) { append(d, "BVOWNERS.dat", "abcde"); },
     {"BVOWNERS.dat is 53 bytes long, not a whole number of 12-byte records"},
     true},
    {"empty file",
     [](auto& d) { fs::resize_file(d + "/BVSMSG.dat", 0); },
     {"BVSMSG.dat has no header record"},
     true},
    {"count below 1",
     [](auto& d) { patch(d, "BVPMSG.dat", 0, hex("FF FF")); },
     {"BVPMSG.dat: the header count is -1; it is never below 1"},
     true},
    {"count 0 hides the holdings",
     [](auto& d) { patch(d, "BVOWNERS.dat", 0, hex("00 00")); },
     {"BVOWNERS.dat: the header count is 0; it is never below 1",
      "BVSTOCKS.dat record 2 (AMR): 60 shares outstanding, but the holdings add up to 0 (long "
      "less short)"},
     true},
    {"count beyond the end",
     [](auto& d) { patch(d, "BVTRADER.dat", 25, hex("05 00")); },
     {"BVTRADER.dat: the header count is 5, beyond the end of the file, which holds 3 records"},
     true},
    {"a trader count that hides a trader",
     [](auto& d) { patch(d, "BVTRADER.dat", 25, hex("02 00")); },
     {"BVTRADER.dat: the header count is 2, but record 3 beyond it is in use; a new entry would "
      "be written over it",
      "BVOWNERS.dat record 3: the owner 3 is not a trader record (trader records 2 to 2)",
      "BVPMSG.dat record 2: the addressee 3 is not a trader record (trader records 2 to 2)"},
     true},
    {"a holding count that hides holdings",
     [](auto& d) { patch(d, "BVOWNERS.dat", 0, hex("01 00")); },
     {"BVOWNERS.dat: the header count is 1, but record 2 beyond it is in use (and 1 more); a new "
      "entry would be written over it",
      "BVSTOCKS.dat record 2 (AMR): 60 shares outstanding, but the holdings add up to 0 (long "
      "less short)"},
     true},
    {"an option count that hides a position",
     [](auto& d) { patch(d, "BVOPTION.dat", 0, hex("01 00")); },
     {"BVOPTION.dat: the header count is 1, but record 2 beyond it is in use; a new entry would "
      "be written over it"},
     true},
    {"a log count that hides a line",
     [](auto& d) {
       std::string line = "12-21 at 10:00 - Log-on: ANN LEE";
       append(d, "BVSMSG.dat", line + std::string(72 - line.size(), ' '));
     },
     {"BVSMSG.dat: the header count is 1, but record 2 beyond it is in use; a new entry would "
      "be written over it"},
     true},
    {"a holding past 32000 shares",
     [](auto& d) { patch(d, "BVOWNERS.dat", 12 + 4, hex("F4 7E")); },
     {"BVSTOCKS.dat record 2 (AMR): 60 shares outstanding, but the holdings add up to 32460 (long "
      "less short)",
      "BVOWNERS.dat record 2: the share count 32500 is beyond 32000 either way"},
     false},
    {"empty trader name",
     [](auto& d) { patch(d, "BVTRADER.dat", 96, std::string(25, ' ')); },
     {"BVTRADER.dat record 3: the trader's name is empty"},
     false},
    {"same name twice",
     [](auto& d) {
       patch(d, "BVTRADER.dat", 25, hex("04 00"));
       append(d, "BVTRADER.dat", "BOB RAY" + std::string(18, ' ') + std::string(23, '\0'));
     },
     {"BVTRADER.dat record 4: the same name as record 3, \"BOB RAY\", so the trader is never "
      "found"},
     false},
    {"absurd cash",
     [](auto& d) { patch(d, "BVTRADER.dat", 48 + 27, hex("28 6B EE 9F")); },
     {"BVTRADER.dat record 2: the cash of -2000000000 dollars is beyond a billion either way"},
     false},
    // Values no trade reaches, so large that the arithmetic on them would overflow a
    // single half-way through a command: the door does not open on them.
    {"cash the arithmetic cannot carry",
     [](auto& d) { patch(d, "BVTRADER.dat", 48 + 27, single(1.7e38f)); },
     {"BVTRADER.dat record 2: the cash of 1.7e+38 is beyond what the market's arithmetic "
      "carries (1e+28 either way)",
      "BVTRADER.dat record 2: the cash of 1.7e+38 dollars is beyond a billion either way"},
     true},
    {"a return the arithmetic cannot carry",
     [](auto& d) { patch(d, "BVTRADER.dat", 96 + 35, single(-3e28f)); },
     {"BVTRADER.dat record 3: the rate of return of -3e+28 is beyond what the market's "
      "arithmetic carries (1e+28 either way)"},
     true},
    {"an average price the arithmetic cannot carry",
     [](auto& d) { patch(d, "BVOWNERS.dat", 12 + 8, single(2e30f)); },
     {"BVOWNERS.dat record 2: the average price paid of 2e+30 is beyond what the market's "
      "arithmetic carries (1e+28 either way)",
      "BVOWNERS.dat record 2: the average price of 2e+30 dollars is beyond a million either way"},
     true},
    {"a price the arithmetic cannot carry",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 640 + 44, single(1.7e38f)); },
     {"BVSTOCKS.dat record 3: the price of 1.7e+38 is beyond what the market's arithmetic "
      "carries (1e+28 either way)",
      "BVSTOCKS.dat record 3 (BKB): the price of 1.7e+38 is out of range (0.125 to 9999.875)"},
     true},
    {"a history slot the arithmetic cannot carry",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 960 + 54 + 4 * 7, single(1.5e29f)); },
     {"BVSTOCKS.dat record 4: the history slot 7 of 1.5e+29 is beyond what the market's "
      "arithmetic carries (1e+28 either way)",
      "BVSTOCKS.dat record 4 (CDW): history slot 7 holds 1.5e+29, out of range (0.125 to "
      "9999.875)"},
     true},
    {"a price right at what the arithmetic carries",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 640 + 44, single(1e28f)); },
     {"BVSTOCKS.dat record 3 (BKB): the price of 9.999999e+27 is out of range (0.125 to 9999.875)"},
     false},
    {"outstanding counts only the long",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 320 + 32, hex("00 00 48 87")); },
     {"BVSTOCKS.dat record 2 (AMR): 100 shares outstanding, but the holdings add up to 60 (long "
      "less short)"},
     false},
    {"holding's owner not a trader",
     [](auto& d) { patch(d, "BVOWNERS.dat", 12, hex("09 00")); },
     {"BVOWNERS.dat record 2: the owner 9 is not a trader record (trader records 2 to 3)"},
     false},
    {"holding's issue the header",
     [](auto& d) { patch(d, "BVOWNERS.dat", 12 + 2, hex("01 00")); },
     {"BVOWNERS.dat record 2: the issue 1 is not an issue record (issue records 2 to 21)",
      "BVSTOCKS.dat record 2 (AMR): 60 shares outstanding, but the holdings add up to -40 (long "
      "less short)"},
     false},
    {"option holder not a trader",
     [](auto& d) { patch(d, "BVOPTION.dat", 16, hex("04 00")); },
     {"BVOPTION.dat record 2: the holder 4 is not a trader record (trader records 2 to 3)"},
     false},
    {"option's issue beyond the issues",
     [](auto& d) { patch(d, "BVOPTION.dat", 16 + 2, hex("16 00")); },
     {"BVOPTION.dat record 2: the issue 22 is not an issue record (issue records 2 to 21)"},
     false},
    {"message to no trader",
     [](auto& d) { patch(d, "BVPMSG.dat", 78, hex("07 00")); },
     {"BVPMSG.dat record 2: the addressee 7 is not a trader record (trader records 2 to 3)"},
     false},
    {"option expiry 13",
     [](auto& d) { patch(d, "BVOPTION.dat", 16 + 6, hex("0D 00")); },
     {"BVOPTION.dat record 2: the expiry month 13 is not a month (1 to 12)"},
     false},
    {"option kind",
     [](auto& d) { patch(d, "BVOPTION.dat", 16 + 10, "C\x1b"); },
     {"BVOPTION.dat record 2: the kind \"C?\" is neither \"CA\" (a call) nor \"PU\" (a put)"},
     false},
    {"negative strike",
     [](auto& d) { patch(d, "BVOPTION.dat", 16 + 8, hex("FB FF")); },
     {"BVOPTION.dat record 2: the strike price -5 is below 0"},
     false},
    {"price 0",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 640 + 44, hex("00 00 00 00")); },
     {"BVSTOCKS.dat record 3 (BKB): the price of 0 is out of range (0.125 to 9999.875)"},
     false},
    {"price above a million",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 640 + 44, hex("00 24 74 95")); },
     {"BVSTOCKS.dat record 3 (BKB): the price of 2000000 is out of range (0.125 to 9999.875)"},
     false},
    {"history slots 5 to 7 empty",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 960 + 54 + 4 * 5, std::string(12, '\0')); },
     {"BVSTOCKS.dat record 4 (CDW): history slot 5 holds 0, out of range (0.125 to 9999.875), "
      "and so do 2 more slots"},
     false},
    {"empty ticker",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 1280, "   "); },
     {"BVSTOCKS.dat record 5: the ticker symbol is empty"},
     false},
    {"history index 61",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 44, hex("00 00 74 86")); },
     {"BVSTOCKS.dat: the history index is 61, which names no history slot (1 to 60)"},
     true},
    {"history index 0",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 44, hex("00 00 00 00")); },
     {"BVSTOCKS.dat: the history index is 0, which names no history slot (1 to 60)"},
     true},
    {"history index 1.5",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 44, hex("00 00 40 81")); },
     {"BVSTOCKS.dat: the history index is 1.5, which names no history slot (1 to 60)"},
     true},
    {"base year 100",
     [](auto& d) { patch(d, "BVSTOCKS.dat", 32, hex("00 00 48 87")); },
     {"BVSTOCKS.dat: the base year is 100, not a two-digit year (0 to 99)"},
     false},
    {"no issues",
     [](auto& d) { fs::resize_file(d + "/BVSTOCKS.dat", 320); },
     {"BVSTOCKS.dat has no issues",
      "BVOWNERS.dat record 2: the issue 2 is not an issue record (there are no issue records)",
      "BVOWNERS.dat record 3: the issue 2 is not an issue record (there are no issue records)",
      "BVOPTION.dat record 2: the issue 3 is not an issue record (there are no issue records)"},
     true},
};

TEST(HostCheck, EachPlantedFaultIsFoundWithItsMessage) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    TempDir dir;
    make_market(dir.path());
    fault.plant(dir.path());
    EXPECT_EQ(check_dir(dir.path()), fault.problems);
    std::optional<std::string> refused = unusable_dir(dir.path());
    if (fault.unusable)
      EXPECT_EQ(refused, fault.problems.front());
    else
      EXPECT_EQ(refused, std::nullopt);
  }
}

TEST(HostCheck, CheckingCreatesNoMissingFile) {
  TempDir dir;
  make_market(dir.path());
  fs::remove(dir.path() + "/BVTRADER.dat");
  EXPECT_EQ(unusable_dir(dir.path()), "BVTRADER.dat is missing");
  // Every holding, option and message names a trader nobody can check.
  EXPECT_EQ(check_dir(dir.path()), std::vector<std::string>{"BVTRADER.dat is missing"});
  EXPECT_FALSE(platform::find_case_insensitive(dir.path(), "BVTRADER.dat"));
}

TEST(HostCheck, FileNamesAreFoundInAnyLetterCase) {
  TempDir dir;
  make_market(dir.path());
  fs::rename(dir.path() + "/BVPMSG.dat", dir.path() + "/BVPMSG.DAT");
  EXPECT_EQ(check_dir(dir.path()), std::vector<std::string>{});
}

TEST(HostCheck, MissingDirectory) {
  TempDir dir;
  std::string gone = dir.path() + "/none";
  std::string expected = "the market directory " + gone + " does not exist";
  EXPECT_EQ(check_dir(gone), std::vector<std::string>{expected});
  EXPECT_EQ(unusable_dir(gone), expected);
}

TEST(HostCheck, CommandPrintsEachProblemAndASummary) {
  TempDir dir;
  make_market(dir.path());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_check_command(dir.path()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "market in " + dir.path() + ": clean\n");

  patch(dir.path(), "BVOPTION.dat", 16 + 6, hex("0D 00"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_check_command(dir.path()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "BVOPTION.dat record 2: the expiry month 13 is not a month (1 to 12)\n"
            "market in " +
                dir.path() + ": 1 problem\n");

  patch(dir.path(), "BVPMSG.dat", 78, hex("07 00"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_check_command(dir.path()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "BVOPTION.dat record 2: the expiry month 13 is not a month (1 to 12)\n"
            "BVPMSG.dat record 2: the addressee 7 is not a trader record (trader records 2 to "
            "3)\nmarket in " +
                dir.path() + ": 2 problems\n");
}

}  // namespace
}  // namespace bv::host
