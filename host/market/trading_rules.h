// The ranges the trading rules keep the market's stored values in. A value outside
// them can only come from a damaged or hand-edited file: the check reports it, and a
// command that would book on it refuses instead.
#pragma once

#include <cmath>

#include "bvsubs/data/layout.h"

namespace bv::host {

// Prices are whole eighths from one eighth to the exchange's highest price, so every
// strike of the option ladder fits its 2-byte field.
inline constexpr float kMinPrice = 0.125f;
inline constexpr float kMaxPrice = 9999.875f;
// Cash and net worth stay within a billion dollars either way (the editor's limit).
inline constexpr float kMaxMoney = 1000000000.0f;
// One position holds at most this many shares or options, long or short.
inline constexpr float kMaxPosition = 32000.0f;
// An issue's option bias, in whole eighths either way.
inline constexpr float kMaxBias = 8.0f;
// The traders' net position in one issue: every holding record full, either way.
inline constexpr float kMaxOutstanding = data::kMaxRecord * kMaxPosition;

// The largest magnitude of a stored price or sum of money that the market's arithmetic
// carries through. Every holding record full of shares at such a price is worth
// kMaxOutstanding times it; a net worth made of such values with a short's 3 % on top,
// its annualised return (up to 3.65 times it) and the margin's doubling of it must
// still fit a stored single, below 2^127. A value beyond it can only be damage, and one
// step of the arithmetic on it would overflow half-way through a command: the door
// does not open on it (the start-up check), and the market check names it.
inline constexpr float kMaxCarried = 1e28f;
static_assert(kMaxCarried * kMaxOutstanding * 1.03f * 3.65f * 2.0f < 0x1p127f,
              "a net worth of values at the bound, its return and margin fit a single");

inline bool carried(float v) {
  return v >= -kMaxCarried && v <= kMaxCarried;
}
inline bool price_in_range(float v) {
  return v >= kMinPrice && v <= kMaxPrice;
}
inline bool money_in_range(float v) {
  return v >= -kMaxMoney && v <= kMaxMoney;
}
// A whole number of shares or options a position may hold.
inline bool position_in_range(float v) {
  return v >= -kMaxPosition && v <= kMaxPosition && std::floor(v) == v;
}
inline bool bias_in_range(float v) {
  return v >= -kMaxBias && v <= kMaxBias && std::floor(v) == v;
}
inline bool outstanding_in_range(float v) {
  return v >= -kMaxOutstanding && v <= kMaxOutstanding && std::floor(v) == v;
}

// What an account can carry. A share purchase, a short sale and an option purchase
// are allowed only while the margin buying power is still 0 or more once the trade is
// booked: its commission paid and its position valued as ACCT values positions (long
// shares and options at 97 %, shorts at 103 %). So a trader's margin debit never
// passes his net worth, and options, which carry no margin, are paid from what the
// rest of the account leaves. Shares bought back into a short position are always
// allowed: they lower what the account owes.

// The figures ACCT values an account by: ACCT_CASH, ACCT_LONG, ACCT_SHORT, ACCT_OPTIONS.
struct AccountFigures {
  float cash = 0;
  float long_value = 0;
  float short_value = 0;
  float options = 0;
};

enum class TradeKind { buy_shares, sell_short, buy_options };

struct TradeTerms {
  TradeKind kind = TradeKind::buy_shares;
  float price = 0;       // per share or per option
  float short_held = 0;  // buy_shares: the shares short in the holding it books into
};

// The margin buying power (not cut to 0) right after a trade of n units.
float buying_power_after(const AccountFigures& a, const TradeTerms& t, float n);

// Whether the account carries a trade of n units.
bool account_carries(const AccountFigures& a, const TradeTerms& t, float n);

// The most units, 0 to cap, the account carries: what "pays for up to" offers.
int most_carried(const AccountFigures& a, const TradeTerms& t, int cap);

}  // namespace bv::host
