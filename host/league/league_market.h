// The coordinator's market day as it travels to the members, and its application on
// a member.
//
// What travels is what the daily update writes and no trade changes: the market
// header's history index and day, the last update's news, and of every issue its
// 60-day high and low, price, option bias and the 60 history slots, each as the
// bytes stored. What trades change (shares outstanding, and every trader, holding
// and option record) stays each board's own. The issue's name and the market's base
// year travel only to be compared: a member whose issues are not the coordinator's
// refuses the day.
//
// Body (after the envelope of league_file.h):
//   offset  size       field
//   0       2          issues, unsigned 16-bit little-endian
//   2       4          ST_HIST_INDEX of the header, as stored (MBF single)
//   6       4          ST_BASE_YEAR of the header, as stored
//   10      4          news bytes n, unsigned 32-bit little-endian
//   14      n          the news file (BVNEWS.txt) as the update wrote it
//   14 + n  286 each   per issue in record order: ST_NAME (32), ST_HIGH (4), ST_LOW (4),
//                      ST_PRICE (4), ST_BIAS (2), ST_HIST slots 1 to 60 (240)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bvsubs/library.h"
#include "host/league/league_file.h"
#include "platform/clock.h"

namespace bv::host::league {

inline constexpr std::size_t kIssueBytes = 286;

// The market day body of the open market of lib, as its last update left it.
std::string market_day_body(Library& lib);
// The day of the market's last update (0 before the first).
float last_update_day(Library& lib);

// A member's record of the coordinator's last day it applied, one 8-byte record in
// the market folder beside the market files and written in the same piece of work
// as the day: bytes 0-3 the day (unsigned 32-bit little-endian; 0 before the first),
// bytes 4-7 zero. The market's own day may be another before the first (the day it
// was made), so the league's order is kept here.
inline constexpr const char* kCoordinatorDayFile = "BVLEAGUE.dat";
std::uint32_t coordinator_day(Library& lib);

// Why a market day file may not be applied on a board that has applied the
// coordinator's day applied (empty when it may): a day not after it is an old day
// again, one that follows a day the board has not had is a day skipped ahead. A first
// day (sequence 0) follows none: it is taken by a board that has had none, or after
// the coordinator started this board's days afresh, whatever day it holds.
std::string market_day_order(const LeagueFile& file, std::uint32_t applied);

// The clock a member applies a market day on: the time of the machine's clock, the
// date of the day the file is of (the calendar's rule run backwards from the base
// year the file carries). The series that expired and the options' values then come
// out as the coordinator's did on that day, also when a member catches up a day late.
// A body without a sound day or base year leaves the machine's date.
class MarketDayClock : public platform::Clock {
 public:
  MarketDayClock(platform::Clock& machine, const LeagueFile& file);
  std::string date() override;
  std::string time() override { return machine_.time(); }
  double seconds() override { return machine_.seconds(); }
  void sleep(double seconds) override { machine_.sleep(seconds); }

 private:
  platform::Clock& machine_;
  std::string date_;  // empty: the machine's
};

// "MM-DD-YYYY" of market day (1 January of base_year being day 1), the year's first
// two digits "20"; nothing when day is not a whole number from 1 or base_year is not
// a year 0 to 99.
std::optional<std::string> date_of_market_day(float day, float base_year);

// Whether the market of lib holds the file's day already (a receive stopped between
// its commit and the file's removal): the coordinator's day applied is the file's and
// every travelling field is the file's. If so the news is written again, as the day
// brought it, since the news file is no part of a piece of work's undo.
bool holds_market_day(Library& lib, const LeagueFile& file);

struct Applied {
  std::string refusal;  // empty when applied
  int settled = 0;
  int margin_calls = 0;
};
// Checks the body against the open market of lib and, when it fits, writes every
// issue and then the header, the news, settles the series expired at the prices it
// brings and sends the margin calls. Nothing is written when it is refused.
Applied apply_market_day(Library& lib, const LeagueFile& file);

}  // namespace bv::host::league
