// The market's life between commands: the daily market update (news, price moves,
// the 60-day history with its high and low, each issue's option bias), the
// settlement of expired option series, the valuation of every trader at once and the
// day's news as the N command shows it.
//
// Promises:
// - The update runs once per market day: the header's HDR_B (ST_LAST_UPDATE of stock
//   record 1) holds the market day of the last update; a new market holds its day of
//   creation there. 0 means never (a market made without a day), and then the day is
//   only recorded. Missed days are caught up, at most kMaxCatchUpDays of moves.
//   A clock fault (market_day()) runs and stores nothing: the update says so in the
//   system log and in its report, and waits for a clock that is right.
// - Prices stay in whole eighths from 0.125 to kMaxPrice, so every strike of the
//   option ladder fits its 2-byte field; the bias stays within -8..8 eighths. An
//   issue whose stored price is out of that range is left as it is, and logged.
// - Every value is checked before any record is written. Issue records are written
//   before the header that names the new day, so an update cut short is redone.
// - The day's news is part of the update's piece of work: readers are shown the news
//   of the day the committed header names, whatever point an update died at.
// - TRADER_REC, ISSUE_REC and OUT_TEXT are left as found; other scratch fields and the
//   channel buffers are left as the last step used them (callers read their records
//   again).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "bvsubs/library.h"
#include "host/market/trading_rules.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace bv::host {

inline constexpr int kMaxCatchUpDays = 30;
// A trader whose net worth falls below this share of his positions gets a margin call.
inline constexpr float kMaintenanceMargin = 0.30f;
// The day's news, one item a line: "C|TKR|text" for company news (the issuer's name
// already in front of the item), "E||text" for the economy; each day's items follow a
// line "D|<market day>|".
inline constexpr const char* kNewsFile = "BVNEWS.txt";

struct NewsLine {
  bool company = false;
  std::string ticker;  // company news only
  std::string text;    // trimmed
};

// The news of the market day the header names (ST_LAST_UPDATE as this piece of work
// sees it); empty before the first moves. The file holds it beside the news of an
// update not committed (see daily.cpp), which no reader is shown.
std::vector<NewsLine> read_news(Library& lib);

// Replaces the news file whole with text and flushes its directory, so that the file
// stays in place through a power cut: written before the commit of the day it holds.
void write_news_file(Library& lib, const std::string& text);

// One trader valued as ACCT values an account: longs at 97 %, shorts at 103 %,
// options at 97 % of their current value.
struct TraderWorth {
  float record = 0;
  float cash = 0;
  float long_value = 0;
  float short_value = 0;
  float options_value = 0;
  float networth = 0;
  float joined = 0;  // TR_AUX1: the market day the trader joined
};
struct TraderValue : TraderWorth {
  std::string name;  // TR_NAME without trailing blanks
};

// Every trader of records 2..count, valued in one pass over the holdings and one over
// the option positions. Prints nothing, writes nothing.
std::vector<TraderValue> value_traders(Library& lib);
// The same without the names, for those who name few of the traders: names, when
// given, receives each trader's TR_NAME field as stored, one after the other.
std::vector<TraderWorth> value_trader_worths(Library& lib, std::string* names = nullptr);

// Settles the option positions whose series has expired (ODAY for the month gives 0
// days or fewer, or more than 120: a month no series on offer can be in), of one
// trader or of all (trader 0): the exercise value times the count is credited to
// the holder's cash, the position is freed, the holder gets a broker message and the
// system log a line. The exercise value is taken at the price recorded for the expiry
// day (expiry_price), so a board that misses a night pays what one that did not
// pays. The stored net worth is left alone: the position was worth its exercise
// value and becomes that much cash. Returns the positions settled.
int settle_expired_options(Library& lib, float trader);

// The days from the 15th of a series' month back to today, from what ODAY leaves for
// that month (DAYS_LEFT, and RND_LIMIT as the expiry year): -DAYS_LEFT when the 15th
// is today or past, else the year before the expiry ODAY found, which is the series
// last expired.
float days_since_expiry(float month, float days_left, float expiry_year);

// The price of the issue in the stock buffer recorded for market day `day`, from its
// history: the header's last update (last, the day in slot index) and each slot
// before it a day earlier. A day with no price recorded (a slot never filled) takes
// the last one recorded before it; a day at or after the last update, one older than
// the history or a market never updated takes ST_PRICE.
float price_on_day(const data::RecordChannel& stocks, float day, float last, int index);

// A day number more than a year past the day it is judged against is a clock fault.
inline constexpr float kMaxDaysAhead = 366.0f;

// Today's market day (XDAY) judged against the day of the market's last update.
// The clock is at fault when today comes before that day (a clock set back), or
// more than a year after it (a clock whose two-digit year turns into the wrong
// century); a market never updated is judged against the last day of its base year.
struct MarketDay {
  float today = 0;    // XDAY's day number
  float last = 0;     // the day of the last update; 0 before the first
  std::string fault;  // empty, or what is wrong with the clock, for the sysop
  // The day the market books joining days and holding tags under: today, or while
  // the clock is at fault the day of the last update (1 before the first).
  float booking_day() const { return fault.empty() ? today : std::max(last, 1.0f); }
  // Whether a series whose 15th is days_left from today (ODAY) has expired on the
  // market: on or before the day of its last update. While the clock is right that
  // is never so for a series on offer; a clock set back would offer some again.
  bool expired(float days_left) const { return last != 0.0f && today + days_left <= last; }
};
MarketDay market_day(Library& lib);

struct DailyReport {
  bool ran = false;  // false: the market was already up to date, or clock_fault
  float today = 0;   // today's market day number
  int days_moved = 0;
  int settled = 0;       // option positions settled
  int margin_calls = 0;  // broker messages sent for margin
  std::vector<NewsLine> news;
  std::string clock_fault;  // what market_day() found wrong; nothing was run
};

// A broker message and a log line for every trader whose net worth is under
// kMaintenanceMargin of his positions, as the daily update sends them; the count.
int send_margin_calls(Library& lib);

// The daily market update; random drives the news picks and the random walk.
DailyReport run_daily_update(Library& lib, platform::RandomSource& random);

}  // namespace bv::host
