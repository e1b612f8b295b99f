// The market check: reads the six market files of a directory, without changing or
// creating any, and reports everything that is wrong with them in plain words.
//
// What is checked:
// - every file is there, holds a header record and a whole number of records;
// - the header counts of the counted files are at least 1 and within the file (a
//   count beyond the end makes the missing entries read as empty records), and no
//   record past a count is in use (a count that stops short of them hides them, and
//   the next new entry is written over the first);
// - the market header: history index a slot 1..60, base year 0..99, the day of the
//   last daily update not negative; and at least one issue;
// - traders: a name, no name twice (the second is never found), cash and net worth
//   within a billion dollars either way;
// - issues: a ticker symbol, price, high, low and every history slot within the
//   trading rules' prices (0.125 to 9999.875), and shares outstanding equal to the traders' net
//   position: the sum of OW_SHARES over every holding in use, longs positive and
//   shorts negative. That is what the trades keep: BUY0 adds every purchase, a short
//   cover included, and a sale, long or short, takes its quantity off;
// - holdings, options and broker messages in use (owner 0 is a free record): the
//   owner is a trader record 2..TR_COUNT and the issue an issue record; options held
//   (count not 0) have an expiry month 1..12, the kind "CA" or "PU" and a strike not
//   below 0; a holding's share count and a position's option count are within what
//   one position may hold (32000 either way; options never below 0).
// - every price and sum of money stored in those records (the traders' cash, net worth
//   and return, the average prices paid, each issue's price, high, low, history and
//   shares outstanding) within what the market's arithmetic carries (kMaxCarried in
//   host/market/trading_rules.h): one beyond it can only be damage.
// Only the entries up to each header count are read, as the game reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace bv::host {

// Every problem of the market in dir, one line each; empty when the market is clean.
std::vector<std::string> check_market(platform::FileSystem& files, const std::string& dir);
std::vector<std::string> check_market(const std::string& dir);

// The problems the door cannot run with: a file missing, cut off inside a record or
// without its header, a header count below 1, beyond the end of its file or short of
// records in use, a history index that names no slot, no issue. The first of them, or
// std::nullopt when the market is usable; and a value the market's arithmetic cannot
// carry (it would fail half-way through a command). It reads the headers, any records
// past the counts and the records that hold singles (about 2 ms for the fullest
// market); other values out of range are refused by the commands that would use them.
// dir names the market in messages; files are its files.
std::optional<std::string> market_unusable(platform::FileSystem& files, const std::string& dir);
std::optional<std::string> market_unusable(const std::string& dir);
// The same as an error for the sysop's commands: throws, saying what is wrong and to
// run check, when the market in dir cannot be used.
void require_usable_market(platform::FileSystem& files, const std::string& dir);

}  // namespace bv::host
