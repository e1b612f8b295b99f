// The league's table in the bulletins: rows under the screens' frame, a section of
// the market page. Both are empty on a board without a league, so its bulletins stay
// as they are.
#pragma once

#include <functional>
#include <string>

#include "host/market/bulletin.h"

namespace bv::host {

// The best kBulletinRanks of the league, one row each ending in CR LF, 79 columns at
// most, in plain ASCII (both screens show them alike).
std::string league_rows(const Bulletin& b);
// The best kPageRanks of the league as a table section; escape makes a text HTML.
std::string league_section(const Bulletin& b,
                           const std::function<std::string(const std::string&)>& escape);

}  // namespace bv::host
