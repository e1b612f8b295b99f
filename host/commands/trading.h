// B, S and O: buying and selling shares and options. What the host does between the
// library's routines: asking for the issue and the quantity, refusing what an account
// cannot carry or a damaged record, and booking the trades the library leaves to its
// host (sales, short sales, option sales). Before a quantity the caller is shown what
// he can afford, hold or sell short; a command checks every value it will store
// before it writes its first record; every trade is written to the system log.
//
// Conventions the sale commands keep with BUY0: proceeds are quantity x price x 0.97;
// the stored net worth falls by the 3 % commission; ST_OUTSTANDING is the traders'
// net position in the issue, so a sale (long or short) lowers it by the quantity and
// a purchase (BUY0) raises it (the market statistics count a net short issue as 0). A sale never
// turns a long holding short: selling more than is held is refused. With no shares held, a sale is
// a short sale at the current price.
//
// What the account can carry is the trading rules' (trading_rules.h): a purchase of
// shares or options and a short sale leave the margin buying power at 0 or more. The
// caller is told the most his account carries before he gives a quantity, and a
// quantity over it (or over the shares he holds, for a sale) is asked again as a typo
// is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "host/commands/command_group.h"
#include "host/market/trading_rules.h"

namespace bv::host {

class TradingCommands : CommandGroup {
 public:
  explicit TradingCommands(Dialogue& d) : CommandGroup(d) {}

  void buy();
  void sell();
  void options();

 private:
  void print_sale(const std::string& opening, float q, const std::string& noun,
                  const std::string& tick, float price, const std::string& per, float commission,
                  float proceeds);
  struct SeriesOnOffer {
    std::vector<float> months;       // EXPIRY_MONTH of each, in EXPR's order
    std::vector<std::string> names;  // MONTH_NAME of each
    std::vector<std::string> expired;
  };
  SeriesOnOffer series_on_offer();
  void buy_option(float issue, const std::string& kind, const SeriesOnOffer& offer);
  void sell_options(float issue);
  AccountFigures account_now();
  bool carries(const TradeTerms& terms, float q);
  int tell_buying_power(const std::string& opening, const TradeTerms& terms);
  std::optional<int> ask_quantity(const std::string& prompt, int most, const std::string& what);
  float long_held(float issue);
  bool tradable(float issue);
  bool account_in_range();
  float short_taking(float issue, float quantity);
  bool room_in_full_file(data::RecordChannel& file, const data::Field& owner, float count,
                         const std::function<bool(const data::RecordBytes&)>& merges) const;
  std::string caller_name() const;
};

}  // namespace bv::host
