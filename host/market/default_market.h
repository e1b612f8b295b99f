// The market a new board starts with: twenty issues of the Brimvale Stock Exchange
// with sixty days of price history each, and the files around them.
#pragma once

#include <string>

namespace bv::host {

// Creates a new market in dir (which must exist) dated from today's two-digit year:
// the issue file, the empty counted files, the settings file and the two title
// screens. first_day, when not 0, is the market day of its creation, which then
// counts as its last daily update: the clock is judged against it from the first
// update on, and that update moves the days since. Refuses (std::runtime_error) to
// overwrite an existing market unless force.
// The market is whole or absent: it is built in a folder of its own inside dir and
// moved into place once every file is written, so a failure (a full disk) leaves dir
// as it was and says why.
void init_market(const std::string& dir, int two_digit_year, bool force, float first_day = 0);

// The same for a directory that does not exist yet: the market is built in a folder
// beside it and renamed to dir when whole.
void init_market_folder(const std::string& dir, int two_digit_year, float first_day = 0);

// Whether dir holds a market (an issue file).
bool market_exists(const std::string& dir);

}  // namespace bv::host
