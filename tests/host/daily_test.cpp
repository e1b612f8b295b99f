#include "host/cli/daily.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bvsubs/data/layout.h"
#include "fakes/failing_files.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/fake_dialogue.h"
#include "host/market/daily.h"
#include "host/market/offline_library.h"
#include "platform/machine.h"
#include "store/journal.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using testing::kAbc;
using testing::kCaller;
using testing::kOther;
using testing::kXyz;

std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(DailyUpdate, FirstRunRecordsTheDayAndMovesNothing) {
  FakeDialogue d;
  testing::FakeRandom random{0.25f};
  DailyReport report = run_daily_update(d.lib(), random);
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(report.today, 69.0f);
  EXPECT_EQ(report.days_moved, 0);
  EXPECT_EQ(random.draws, 0);
  EXPECT_EQ(d.stock_value(1, data::ST_HIGH), 69.0f);
  EXPECT_EQ(d.stock_value(1, data::ST_PRICE), 60.0f);
  EXPECT_EQ(d.s.HDR_B, 69.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_PRICE), 12.5f);
  EXPECT_EQ(d.log_lines().back(), "03-10 at 12:00 - Daily update: market day 69 recorded");

  // Once a day: the second session of the day changes nothing.
  auto before = d.snapshot();
  auto log = d.log_lines();
  EXPECT_FALSE(run_daily_update(d.lib(), random).ran);
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_EQ(d.log_lines(), log);
  // Nor does a clock set back to an earlier day.
  d.clock.set_date(3, 1, 2026);
  EXPECT_FALSE(run_daily_update(d.lib(), random).ran);
  EXPECT_EQ(d.snapshot(), before);
}

TEST(DailyUpdate, AClockFaultRunsAndStoresNothing) {
  // Base year 26. Day numbers: 03-10-2027 is 434, 03-12-2027 436, 12-31-2027 730;
  // 01-01-1980 (year 80, no century added) 19724; 12-31-2025 (year 25, taken as 2125)
  // 36525.
  struct Case {
    int month, day, year;
    float last;  // the day of the last update; 0: never
    float today;
    bool fault;
  } cases[] = {
      {3, 1, 2026, 69, 60, true},       // set back
      {3, 10, 2026, 69, 69, false},     // the same day: already up to date
      {3, 10, 2027, 69, 434, false},    // a year on: caught up
      {3, 12, 2027, 69, 436, true},     // more than a year on
      {1, 1, 1980, 69, 19724, true},    // a PC whose clock was reset
      {12, 31, 2025, 69, 36525, true},  // a year before the base year
      {12, 31, 2025, 0, 36525, true},   // ... on a market never updated
      {12, 31, 2027, 0, 730, false},    // the year after the base year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "-" + std::to_string(c.day) + "-" +
                 std::to_string(c.year));
    FakeDialogue d;
    if (c.last != 0.0f) d.stock_field(1, data::ST_HIGH, c.last);
    d.clock.set_date(c.month, c.day, c.year);
    testing::FakeRandom random{0.5f};
    auto before = d.snapshot();
    MarketDay day = market_day(d.lib());
    EXPECT_EQ(day.today, c.today);
    EXPECT_EQ(day.last, c.last);
    EXPECT_EQ(day.fault.empty(), !c.fault) << day.fault;
    DailyReport report = run_daily_update(d.lib(), random);
    EXPECT_EQ(report.clock_fault, day.fault);
    if (!c.fault) continue;
    EXPECT_FALSE(report.ran);
    EXPECT_EQ(random.draws, 0);
    EXPECT_EQ(d.snapshot(), before);
    EXPECT_EQ(d.log_lines().back().substr(17),
              "Clock fault: market day " + std::to_string(static_cast<int>(c.today)) +
                  ", last update " + std::to_string(static_cast<int>(c.last)));
    // What the market books under meanwhile fits every day field.
    EXPECT_EQ(day.booking_day(), std::max(c.last, 1.0f));
  }
}

TEST(DailyUpdate, AnIssueWithAPriceOutOfRangeIsLeftAsItIs) {
  FakeDialogue d;
  d.stock_field(1, data::ST_HIGH, 68);
  d.stock_field(kAbc, data::ST_PRICE, -5);
  auto before = d.snapshot();
  testing::FakeRandom random{0.25f};
  DailyReport report = run_daily_update(d.lib(), random);
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_PRICE), -5.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(1)), 12.5f);
  EXPECT_EQ(d.stock_value(kXyz, data::ST_PRICE), 43.25f);  // 96 % of 45, in eighths
  EXPECT_EQ(d.log_lines().back(),
            "03-10 at 12:00 - Daily update: ABC not moved, price out of range");
  EXPECT_NE(d.snapshot(), before);
}

// Every draw 0.25: both issues get company item 4 (-5), the economy item 4 (-3), and
// the walk -0.75 %: each day's price is 96 % of the day before, in whole eighths.
TEST(DailyUpdate, MissedDaysAreMovedIntoTheNextSlots) {
  FakeDialogue d;
  d.stock_field(1, data::ST_HIGH, 66);
  d.s.OUT_TEXT = "pending";
  testing::FakeRandom random{0.25f};
  DailyReport report = run_daily_update(d.lib(), random);
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(report.days_moved, 3);
  EXPECT_EQ(d.s.OUT_TEXT, "pending");
  EXPECT_EQ(d.s.TRADER_REC, kCaller);

  const float abc[] = {12.0f, 11.5f, 11.0f}, xyz[] = {43.25f, 41.5f, 39.875f};
  for (int slot = 1; slot <= 3; ++slot) {
    EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(slot)), abc[slot - 1]) << slot;
    EXPECT_EQ(d.stock_value(kXyz, data::ST_HIST(slot)), xyz[slot - 1]) << slot;
  }
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(4)), 12.5f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(60)), 12.5f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_PRICE), 11.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIGH), 12.5f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_LOW), 11.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_BIAS), -3.0f);  // -12 eighths in five days
  EXPECT_EQ(d.stock_value(kXyz, data::ST_PRICE), 39.875f);
  EXPECT_EQ(d.stock_value(kXyz, data::ST_LOW), 39.875f);
  EXPECT_EQ(d.stock_value(kXyz, data::ST_BIAS), -8.0f);  // -41 eighths, held at -8
  EXPECT_EQ(d.stock_value(1, data::ST_PRICE), 3.0f);
  EXPECT_EQ(d.stock_value(1, data::ST_HIGH), 69.0f);
  EXPECT_EQ(d.s.HIST_INDEX, 3.0f);
  EXPECT_EQ(d.s.HDR_B, 69.0f);

  // The last day's news replaces what was kept, behind the (empty) news of the day
  // that stood before it.
  EXPECT_EQ(file_lines(d.fs->resolve(kNewsFile)),
            (std::vector<std::string>{"D|66|", "D|69|",
                                      "C|ABC|Abacus Cables forecasts lower quarterly earnings.",
                                      "C|XYZ|Xylo Yards forecasts lower quarterly earnings.",
                                      "E||The wholesale price index rises slightly,"}));
  auto news = read_news(d.lib());
  ASSERT_EQ(news.size(), 3u);
  EXPECT_TRUE(news[1].company);
  EXPECT_EQ(news[1].ticker, "XYZ");
  EXPECT_FALSE(news[2].company);
  EXPECT_EQ(d.log_lines().back(),
            "03-10 at 12:00 - Daily update: market day 69, 3 day(s) of moves");
}

TEST(DailyUpdate, CatchUpIsBoundedAndTheIndexWraps) {
  FakeDialogue d;
  d.stock_field(1, data::ST_HIGH, 24);  // 45 days ago
  testing::FakeRandom random{0.5f};
  DailyReport report = run_daily_update(d.lib(), random);
  EXPECT_EQ(report.days_moved, 30);
  EXPECT_EQ(d.stock_value(1, data::ST_PRICE), 30.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(31)), 12.5f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(30)), d.stock_value(kAbc, data::ST_PRICE));
  EXPECT_NE(d.stock_value(kAbc, data::ST_PRICE), 12.5f);
}

// The old high drops out of the sixty days when its slot is reused.
TEST(DailyUpdate, HighAndLowFollowTheSixtyDayWindow) {
  auto issues = FakeDialogue::default_issues();
  issues[0].history[0] = 20;  // slot 1: the oldest day while today is slot 60
  issues[0].history[1] = 5;
  issues[0].high = 20;
  issues[0].low = 5;
  FakeDialogue d(issues);
  d.stock_field(1, data::ST_HIGH, 68);
  testing::FakeRandom random{0.5f};  // news +5 and -5, no walk: +1.25 %
  run_daily_update(d.lib(), random);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(1)), 12.625f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIGH), 12.625f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_LOW), 5.0f);
  EXPECT_EQ(d.stock_value(kAbc, data::ST_BIAS), 0.0f);  // +1 eighth in five days
}

TEST(DailyUpdate, SettlesEveryTradersExpiredOptionsAndCallsForMargin) {
  FakeDialogue d;
  d.trader(4, "MARGIN", -9000, -4635, 60);
  d.holding(2, 4, kXyz, 100, 45);
  d.option(2, kOther, kXyz, "PU", 3, 40, 5, 1.0f);   // March: expires today? no, on the 15th
  d.option(3, kCaller, kAbc, "CA", 1, 10, 2, 1.0f);  // January: long past
  d.option(4, kCaller, kAbc, "CA", 4, 10, 3, 1.0f);  // April: still running
  d.clock.set_date(3, 15, 2026);
  testing::FakeRandom random{0.5f};
  DailyReport report = run_daily_update(d.lib(), random);
  EXPECT_EQ(report.settled, 2);
  EXPECT_EQ(report.margin_calls, 1);

  EXPECT_EQ(d.option_field(2, data::OP_TRADER), 0.0f);
  EXPECT_EQ(d.option_field(3, data::OP_TRADER), 0.0f);
  EXPECT_EQ(d.option_field(3, data::OP_COUNT), 0.0f);
  EXPECT_EQ(d.option_field(4, data::OP_COUNT), 3.0f);
  EXPECT_EQ(d.trader_field(kOther, data::TR_CASH), 10000.0f);
  EXPECT_EQ(d.trader_field(kCaller, data::TR_CASH), 10005.0f);
  EXPECT_EQ(d.trader_field(kCaller, data::TR_NETWORTH), 10000.0f);

  auto text = [&](float rec) {
    std::string t = d.disk_text(data::kMessageFile, data::kMessageLength, rec, data::PM_TEXT);
    return t.erase(t.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(d.message_field(2, data::PM_TRADER), kOther);
  EXPECT_EQ(text(2), "Your 5 XYZ MAR 40 puts expired worthless.");
  EXPECT_EQ(d.message_field(3, data::PM_TRADER), kCaller);
  EXPECT_EQ(text(3), "Your 2 ABC JAN 10 calls expired at $2.5: $5.00 credited to your cash.");
  EXPECT_EQ(d.message_field(4, data::PM_TRADER), 4.0f);
  EXPECT_EQ(text(4), "Margin call: your net worth $-4635.00 is under 30% of your positions.");
  auto log = d.log_lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"03-15 at 12:00 - Expiry 5 XYZ MAR 40 PU $0.00: OTHER TRADER",
                                      "03-15 at 12:00 - Expiry 2 ABC JAN 10 CA $5.00: TEST TRADER",
                                      "03-15 at 12:00 - Margin call: MARGIN"}));
  EXPECT_EQ(d.s.TRADER_REC, kCaller);
}

TEST(DailyCommand, UpdatesAMarketDirectoryOncePerDay) {
  testing::TempDir dir;
  init_market(dir.path(), 26, false);
  testing::FakeClock clock(3, 10, 2026, 8 * 3600.0);
  testing::FakeRandom random{0.5f};

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 0);
  clock.set_date(3, 12, 2026);
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 0);
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Market day 69: 0 day(s) of price moves, 0 news item(s), 0 option position(s) "
            "settled, 0 margin call(s).\n"
            "Market day 71: 2 day(s) of price moves, 4 news item(s), 0 option position(s) "
            "settled, 0 margin call(s).\n"
            "Market day 71: the market is already up to date.\n");
  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel stocks;
  stocks.open(*files, data::kStockFile, data::kStockLength);
  stocks.get(1);
  EXPECT_EQ(stocks.num(data::ST_HIGH), 71.0f);
  EXPECT_EQ(stocks.num(data::ST_PRICE), 2.0f);
  EXPECT_EQ(file_lines(files->resolve(kNewsFile)).size(), 6u);  // two day lines, four items

  testing::TempDir empty;
  EXPECT_THROW(run_daily_command(empty.path(), clock, random), std::runtime_error);

  // A clock fault is said and ends the command with a failure; nothing is stored.
  clock.set_date(1, 1, 1980);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "brimvale: clock fault: today's date gives market day 19724, more than a year after "
            "the last daily update (day 71); the clock is wrong. No daily update was run.\n");
  stocks.get(1);
  EXPECT_EQ(stocks.num(data::ST_HIGH), 71.0f);
}

// The files of a program killed at the Nth disk operation: the record operations and
// the directory flushes count (FailingFiles), and once dead it writes no whole file
// either.
class KilledFiles : public testing::FailingFiles {
 public:
  using FailingFiles::FailingFiles;
  void write_file(const std::string& name, const std::string& bytes) override {
    if (failed()) throw platform::FileError("injected: killed before writing " + name);
    FailingFiles::write_file(name, bytes);
  }
};

void copy_market(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

struct DayAndNews {
  float day = 0;
  std::vector<std::string> news;
  bool operator==(const DayAndNews&) const = default;
};

// The market day and the news a caller is shown, as the next node finds them.
DayAndNews day_and_news(const std::string& dir, platform::Clock& clock) {
  auto files = platform::make_directory_files(dir);
  store::JournaledFiles::recover(*files);
  testing::FakeRandom draws;
  OfflineLibrary offline(*files, clock, draws);
  offline.lib().XDAT();
  DayAndNews seen;
  data::RecordChannel& stocks = offline.lib().channels()[data::kStocks];
  stocks.get(1);
  seen.day = stocks.num(data::ST_LAST_UPDATE);
  for (const NewsLine& n : read_news(offline.lib())) seen.news.push_back(n.ticker + "|" + n.text);
  offline.lib().channels().close_all();
  return seen;
}

TEST(DailyCommand, AnUpdateKilledAtAnyDiskOperationLeavesTheNewsOfTheDayThatStands) {
  testing::TempDir start;
  init_market(start.path(), 26, false);
  testing::FakeClock clock(3, 10, 2026, 8 * 3600.0);
  testing::FakeRandom random{0.5f};
  // Each run's report to the sysop is not what this test looks at.
  auto quietly = [](auto run) {
    ::testing::internal::CaptureStdout();
    try {
      auto status = run();
      ::testing::internal::GetCapturedStdout();
      return status;
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
  };
  auto daily = [&](const std::string& dir, platform::RandomSource& draws) {
    return quietly([&] { return run_daily_command(dir, clock, draws); });
  };
  ASSERT_EQ(daily(start.path(), random), 0);  // day 69 recorded
  clock.set_date(3, 11, 2026);
  ASSERT_EQ(daily(start.path(), random), 0);  // day 70's news
  const DayAndNews before = day_and_news(start.path(), clock);
  ASSERT_EQ(before.day, 70.0f);
  ASSERT_EQ(before.news.size(), 4u);

  clock.set_date(3, 12, 2026);
  testing::TempDir whole;
  copy_market(start.path(), whole.path());
  testing::FakeRandom same{0.25f};
  ASSERT_EQ(daily(whole.path(), same), 0);
  const DayAndNews after = day_and_news(whole.path(), clock);
  ASSERT_EQ(after.day, 71.0f);
  ASSERT_EQ(after.news.size(), 4u);
  ASSERT_NE(after.news, before.news);

  bool finished = false;
  for (long n = 1; !finished && n < 200; ++n) {
    testing::TempDir dir;
    copy_market(start.path(), dir.path());
    auto disk = platform::make_directory_files(dir.path());
    KilledFiles files(*disk);
    files.fail_at(n);
    testing::FakeRandom library_draws;
    testing::FakeRandom draws{0.25f};
    {
      platform::Machine machine{.market_dir = dir.path(),
                                .files = &files,
                                .clock = &clock,
                                .random = &library_draws,
                                .market_random = &draws};
      try {
        quietly([&] { return run_daily_command(machine); });
      } catch (const platform::FileError&) {
      }
    }
    finished = !files.failed();
    const DayAndNews seen = day_and_news(dir.path(), clock);
    EXPECT_TRUE(seen == before || seen == after)
        << "killed at operation " << n << ": day " << seen.day;
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace bv::host
