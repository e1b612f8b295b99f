// The current trader's account: ACCT values every position at current prices and
// prints the short summary; STATUS prints the financial status screen with one
// line per stock holding and per option position.
//
// ACCT leaves ACCT_CASH, ACCT_LONG (long shares at 97 %), ACCT_SHORT (short shares
// at 103 %), ACCT_OPTIONS (options of positive count at 97 % of their value from
// CALP / PUTP), ACCT_NETWORTH, ACCT_MARGIN (buying power, 0 when not positive) and
// ACCT_CREDIT (available margin credit, 0 unless the buying power is above the
// cash), accumulated in record order in single precision. Its summary ends with the
// buying power, which a purchase or short sale may use up but not pass. It puts SHARE_PRICE back
// as it found it and never touches TRADE_QTY. STATUS shows TR_CASH, TR_NETWORTH and
// TR_ROR as stored and sets FOUND_FLAG to 1 when it listed a position. Neither
// writes a file; both scan the holdings and option files once and read one issue
// record per position of the trader.
#pragma once

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/channel.h"
#include "bvsubs/market/option_value.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::trading {

// A new trader's cash and net worth; a rate of return is reckoned from it.
inline constexpr float kStartingCash = 10000.0f;

// The margin buying power of an account with these figures, before ACCT cuts it to 0:
// twice what remains of the equity (net worth less options worth) once half the long
// value and 150 % of the short liabilities are set aside. Options carry no margin.
inline float margin_buying_power(float networth, float long_value, float short_value,
                                 float options) {
  return 2.0f * (networth - 1.5f * short_value - options) - long_value;
}

class Account {
 public:
  Account(State& state, data::Channels& channels, terminal::Printer& printer,
          data::Calendar& calendar, market::OptionValue& option_value)
      : s_(state),
        ch_(channels),
        printer_(printer),
        calendar_(calendar),
        option_value_(option_value) {}

  void ACCT();
  // ACCT's valuation without its summary: the same ACCT_ figures, nothing printed.
  void value_account();
  void STATUS();

 private:
  // From the option position in the option buffer: EXPIRY_MONTH, STRIKE_PRICE, the
  // issue's SHARE_PRICE and OPTION_BIAS, DAYS_LEFT, and OPTION_PRICE = its value.
  void value_option();
  void print_summary();
  void piece(const char* text, float colour = 0.0f);
  void line(const char* text, float colour = 0.0f);
  void amount(float value, float colour);  // through XFMT's mask, line continues
  void number(float value, const char* mask, float colour);

  State& s_;
  data::Channels& ch_;
  terminal::Printer& printer_;
  data::Calendar& calendar_;
  market::OptionValue& option_value_;
};

}  // namespace bv::trading
