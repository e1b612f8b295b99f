// The market a new board starts with: twenty issues of the Brimvale Stock Exchange
// with sixty days of price history each, and the files around them.
#pragma once

#include <string>

namespace bv::host {

// Creates a new market in dir (which must exist) dated from today's two-digit year:
// the issue file, the empty counted files, the settings file and the two title
// screens. Refuses (std::runtime_error) to overwrite an existing market unless force.
void init_market(const std::string& dir, int two_digit_year, bool force);

// Whether dir holds a market (an issue file).
bool market_exists(const std::string& dir);

}  // namespace bv::host
