// The caller's option positions named by their series (kind, expiry month, strike),
// as the account screen, the portfolio and a purchase's confirmation add them to
// the library's lines, which name only the count and the issue.
#pragma once

#include <string>

#include "bvsubs/library.h"

namespace bv::host {

// "MAR 10 calls on ABC": the series of count options.
std::string series_text(float count, const std::string& kind, float month, float strike,
                        const std::string& ticker);

// One line for each of the caller's open option positions, under a heading; nothing
// when he holds none. Leaves the option and stock buffers on other records.
void print_option_series(Library& lib);

}  // namespace bv::host
