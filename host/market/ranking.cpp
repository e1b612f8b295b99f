#include "host/market/ranking.h"

#include <algorithm>

#include "bvsubs/trading/account.h"
#include "host/market/daily.h"

namespace bv::host {

float annualised_return(float networth, float joined, float today) {
  float days = std::max(today - joined, 1.0f);
  return (networth - trading::kStartingCash) / trading::kStartingCash * 365.0f / days * 100.0f;
}

bool ranks_before(const RankEntry& a, const RankEntry& b) {
  if (a.ror != b.ror) return a.ror > b.ror;
  if (a.networth != b.networth) return a.networth > b.networth;
  return a.at < b.at;
}

}  // namespace bv::host
