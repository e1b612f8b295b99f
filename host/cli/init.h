// `brimvale init`: a new market in a directory (see host/cli/market_folder.h).
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/machine.h"

namespace bv::host {

// The two-digit year of the clock's date, which a new market is dated from.
int two_digit_year(platform::Clock& clock);
// Today's market day in a market dated from this year: the day of the year, which a
// new market counts as its last daily update.
float first_market_day(platform::Clock& clock);
// Makes sure dir is a directory, creating it when it is not there.
void ensure_dir(const std::string& dir);

// Creates the market in the machine's directory (replacing one only with force); a
// directory that holds markets files is changed under the market lock.
int run_init_command(platform::Machine& machine, bool force);

}  // namespace bv::host
