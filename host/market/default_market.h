// The market a new board starts with: twenty issues of the Brimvale Stock Exchange
// with sixty days of price history each, and the files around them.
#pragma once

#include "platform/files.h"

namespace bv::host {

// Writes every file of a new market into files, dated from the two-digit year: the
// issue file, the empty counted files, the two title screens and, when settings, the
// settings file. first_day, when not 0, is the market day of its creation, which then
// counts as its last daily update: the clock is judged against it from the first
// update on, and that update moves the days since. Each file is written and flushed,
// so that a full disk shows here and not after the market is in place.
void build_market(platform::FileSystem& files, int two_digit_year, bool settings,
                  float first_day = 0);

}  // namespace bv::host
