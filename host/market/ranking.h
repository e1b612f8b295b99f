// The exchange's ranking of its traders: the measure they are judged on and the order
// they stand in. The R command and the board's bulletins rank alike through these.
#pragma once

#include <cstdint>

namespace bv::host {

struct RankEntry {
  float networth = 0;
  float ror = 0;         // annualised rate of return, per cent
  std::uint32_t at = 0;  // the trader's place in the valuation's table
};

// Simple annualised return on the starting capital since the day of joining: per
// cent a year, a trader who joined today counted as one day in.
float annualised_return(float networth, float joined, float today);

// Best return first, then the larger net worth, then the order of the file.
bool ranks_before(const RankEntry& a, const RankEntry& b);

}  // namespace bv::host
