#include "host/market/trading_rules.h"

#include <algorithm>

#include "bvsubs/trading/account.h"
#include "bvsubs/trading/commission.h"

namespace bv::host {

float buying_power_after(const AccountFigures& a, const TradeTerms& t, float n) {
  AccountFigures after = a;
  const float amount = n * t.price;
  switch (t.kind) {
    case TradeKind::buy_shares: {
      const float covered = std::min(n, t.short_held);
      after.cash = a.cash - amount * trading::kPurchaseFactor;
      after.short_value =
          std::max(0.0f, a.short_value - covered * t.price * trading::kPurchaseFactor);
      after.long_value = a.long_value + (n - covered) * t.price * trading::kSaleFactor;
      break;
    }
    case TradeKind::sell_short:
      after.cash = a.cash + amount * trading::kSaleFactor;
      after.short_value = a.short_value + amount * trading::kPurchaseFactor;
      break;
    case TradeKind::buy_options:
      after.cash = a.cash - amount * trading::kPurchaseFactor;
      after.options = a.options + amount * trading::kSaleFactor;
      break;
  }
  const float networth = after.cash + after.long_value - after.short_value + after.options;
  return trading::margin_buying_power(networth, after.long_value, after.short_value, after.options);
}

bool account_carries(const AccountFigures& a, const TradeTerms& t, float n) {
  if (t.kind == TradeKind::buy_shares && n <= t.short_held) return true;
  return buying_power_after(a, t, n) >= 0.0f;  // false when it is not a number
}

int most_carried(const AccountFigures& a, const TradeTerms& t, int cap) {
  // What the account carries shrinks as the trade grows (past the shares bought
  // back), so the most is found by halving: carried at lo, not at hi.
  int lo = 0, hi = cap + 1;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (account_carries(a, t, static_cast<float>(mid)))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace bv::host
