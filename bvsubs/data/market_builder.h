// Creating a new market: the stock list with its header record and the empty
// counted files (trader, holdings, option, broker-message and system-log files,
// each a header record whose count is 1), in the state XDAT expects.
//
// Promises: the whole market description is checked and every record encoded before any
// file is touched, so a bad description (std::invalid_argument) or a value a field
// cannot hold (FieldError naming the issue and the field) leaves the directory as it
// was. Existing market files, found whatever their letter case, are truncated and
// rewritten: refusing to overwrite a live market is the caller's decision. Header
// records hold spaces in their text fields and 0 in every other field but the count
// (and, in the stock header, the market values).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace bv::data {

struct IssuePlan {
  std::string ticker;  // exactly 3 characters
  std::string name;    // ST_NAME = ticker + " " + name, cut to 32 characters
  float price = 0;
  std::array<float, kHistorySlots> history{};  // ST_HIST slots 1..60
  float high = 0, low = 0;
  int bias = 0;  // option bias in whole eighths
  float outstanding = 0;
};

struct MarketPlan {
  int base_year = 0;              // two-digit year, 0..99, whose 1 January is market day 1
  int hist_index = 1;             // slot 1..60 of the history holding today's price
  float last_update = 0;          // ST_LAST_UPDATE: the market day it counts as updated; 0 never
  bool syslog = false;            // keep the system message log
  std::vector<IssuePlan> issues;  // records 2, 3, ... of the stock file, at least one
};

void create_market(platform::FileSystem& files, const MarketPlan& plan);

}  // namespace bv::data
