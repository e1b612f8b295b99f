// A market's trader file with 59 traders before the next member, none of them valued
// yet: TRADER 2 to TRADER 60, with $9,100 to $12,000 in cash and a stored net worth of
// $10,000 each, so that their ranking runs to three pages and changes every figure.
#pragma once

#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace bv::testing {

inline void seed_sixty_traders(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  data::RecordChannel c;
  c.open(*files, data::kTraderFile, data::kTraderLength);
  for (int r = 2; r <= 60; ++r) {
    c.buffer().assign(c.record_length(), 0);
    c.set(data::TR_NAME, "TRADER " + std::to_string(r));
    c.set(data::TR_CASH, 9000.0f + 50.0f * static_cast<float>(r));
    c.set(data::TR_NETWORTH, 10000.0f);
    c.put(static_cast<float>(r));
  }
  c.get(1);
  c.set(data::TR_COUNT, 60);
  c.put(1);
}

}  // namespace bv::testing
