// A new market put into a folder of the machine: built whole in a folder of its own
// and moved into place, so a failure (a full disk) leaves the market folder as it was.
// The command that makes a market (init, or local play's first start) does this
// itself: it is the one place that opens folders other than the market's own.
#pragma once

#include <string>

namespace bv::host {

// Creates a new market in dir (which must exist) dated from today's two-digit year
// (see build_market in host/market/default_market.h for the files and first_day).
// Refuses (std::runtime_error) to overwrite an existing market unless force. The
// market is whole or absent: it is built in a folder of its own inside dir and moved
// into place once every file is written, so a failure leaves dir as it was and says
// why.
void init_market(const std::string& dir, int two_digit_year, bool force, float first_day = 0);

// The same for a directory that does not exist yet: the market is built in a folder
// beside it and renamed to dir when whole.
void init_market_folder(const std::string& dir, int two_digit_year, float first_day = 0);

// Whether dir holds a market (an issue file).
bool market_exists(const std::string& dir);

}  // namespace bv::host
