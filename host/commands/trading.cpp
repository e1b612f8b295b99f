#include "host/commands/trading.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "bvsubs/trading/commission.h"
#include "host/commands/listing.h"
#include "host/commands/option_series.h"
#include "host/commands/questions.h"
#include "host/line/text.h"
#include "host/market/daily.h"
#include "host/market/option_valuation.h"
#include "host/market/trading_rules.h"

namespace bv::host {

using data::RecordChannel;
using trading::StagedRecord;

namespace {

constexpr int kMaxTradeQty = static_cast<int>(kMaxPosition);  // one trade's most

// The values of an issue's record a trade books on, within the trading rules' ranges.
bool issue_in_range(const RecordChannel& stocks) {
  return price_in_range(stocks.num(data::ST_PRICE)) &&
         outstanding_in_range(stocks.num(data::ST_OUTSTANDING)) &&
         bias_in_range(stocks.num(data::ST_BIAS));
}

}  // namespace

std::string TradingCommands::caller_name() const {
  return trim_blanks(s_.USER_FULLNAME);
}

// Whether a purchase still finds a record in a file whose count can grow no more: a
// free record (owner 0), or a position of the caller's that it merges into.
bool TradingCommands::room_in_full_file(
    RecordChannel& file, const data::Field& owner, float count,
    const std::function<bool(const data::RecordBytes&)>& merges) const {
  const int me = data::whole_key(s_.TRADER_REC);
  bool room = false;
  file.scan(
      2, data::last_record(count),
      [&](const data::RecordBytes& r) {
        const int o = r.whole(owner);
        return o == 0 || (o == me && merges(r));
      },
      [&](long) { return room = true; });
  return room;
}

// The caller's account as ACCT values it now, nothing printed (ACCT_MARGIN set too);
// the trader buffer on his record.
AccountFigures TradingCommands::account_now() {
  reload_trader();
  lib_.value_account();
  reload_trader();
  return {s_.ACCT_CASH, s_.ACCT_LONG, s_.ACCT_SHORT, s_.ACCT_OPTIONS};
}

// The rule of every command that spends, checked again just before it books: the
// account as it stands now must carry the trade (see trading_rules.h).
bool TradingCommands::carries(const TradeTerms& terms, float q) {
  const AccountFigures now = account_now();
  if (account_carries(now, terms, q)) return true;
  refuse("Your margin buying power of $" + money_text(s_.ACCT_MARGIN) + " now pays for up to " +
         std::to_string(most_carried(now, terms, kMaxTradeQty)) + ".");
  return false;
}

// The one statement of the account before a quantity is asked: the price, the
// caller's margin buying power and the most the account carries at that price.
// Gives that most.
int TradingCommands::tell_buying_power(const std::string& opening, const TradeTerms& terms) {
  const AccountFigures now = account_now();
  const int most = most_carried(now, terms, kMaxTradeQty);
  line(opening + ".", 3);
  line("Your margin buying power of $" + money_text(s_.ACCT_MARGIN) + " pays for up to " +
           std::to_string(most) + ".",
       3);
  return most;
}

// The quantity of a trade, once the statement before it has named the most (from 1):
// nothing is asked when that is none.
std::optional<int> TradingCommands::ask_quantity(const std::string& prompt, int most,
                                                 const std::string& what) {
  if (most < 1) {
    d_.drop_stacked();
    return std::nullopt;
  }
  return ask_count(prompt, 1, most, what);
}

// The shares the caller holds long in issue.
float TradingCommands::long_held(float issue) {
  RecordChannel& owners = lib_.channels()[data::kOwners];
  const int me = data::whole_key(s_.TRADER_REC);
  float held = 0.0f;
  owners.scan(
      2, data::last_record(s_.OWNERS_COUNT),
      [&](const data::RecordBytes& r) {
        return r.whole(data::OW_TRADER) == me && r.num(data::OW_ISSUE) == issue &&
               r.num(data::OW_SHARES) > 0.0f;
      },
      [&](long) {
        held = held + owners.num(data::OW_SHARES);
        return false;
      });
  return held;
}

// Refuses, and gives false, when the issue's record or the caller's account holds a
// value out of the trading rules' ranges: nothing is booked on a damaged value.
bool TradingCommands::tradable(float issue) {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(issue);
  if (!issue_in_range(stocks)) {
    refuse(trading::ticker_of(stocks) +
           "'s record holds a value out of range: no trades. Please tell the sysop.");
    return false;
  }
  if (!account_in_range()) {
    refuse("Your account holds a value out of range: no trades. Please tell the sysop.");
    return false;
  }
  return true;
}

// The caller's record, his positions and the price of every issue he holds a
// position in: what ACCT values his account by and the trades book on.
bool TradingCommands::account_in_range() {
  data::Channels& ch = lib_.channels();
  RecordChannel& stocks = ch[data::kStocks];
  reload_trader();
  RecordChannel& traders = ch[data::kTraders];
  if (!money_in_range(traders.num(data::TR_CASH)) ||
      !money_in_range(traders.num(data::TR_NETWORTH)))
    return false;
  const long issues = stocks.records();
  auto priced = [&](float issue) {
    if (!(issue >= 2.0f && issue <= static_cast<float>(issues))) return false;
    stocks.get(issue);
    return price_in_range(stocks.num(data::ST_PRICE));
  };
  const int me = data::whole_key(s_.TRADER_REC);
  bool fine = true;
  RecordChannel& owners = ch[data::kOwners];
  owners.scan(
      2, data::last_record(s_.OWNERS_COUNT),
      [&](const data::RecordBytes& r) {
        return r.whole(data::OW_TRADER) == me && r.whole(data::OW_SHARES) != 0;
      },
      [&](long) {
        fine = position_in_range(owners.num(data::OW_SHARES)) &&
               money_in_range(owners.num(data::OW_PRICE)) && priced(owners.num(data::OW_ISSUE));
        return !fine;
      });
  if (!fine) return false;
  RecordChannel& options = ch[data::kOptions];
  options.scan(
      2, data::last_record(s_.OPTIONS_COUNT),
      [&](const data::RecordBytes& r) {
        return r.whole(data::OP_TRADER) == me && r.whole(data::OP_COUNT) > 0;
      },
      [&](long) {
        const float month = options.num(data::OP_EXPIRY);
        fine = position_in_range(options.num(data::OP_COUNT)) && month >= 1.0f && month <= 12.0f &&
               priced(options.num(data::OP_ISSUE));
        return !fine;
      });
  reload_trader();
  return fine;
}

// The shares short in the holding a purchase of quantity of issue books into (the
// first of the caller's holdings of it with room, as BUY0 takes it); 0 when that
// holding is long or there is none.
float TradingCommands::short_taking(float issue, float quantity) {
  RecordChannel& owners = lib_.channels()[data::kOwners];
  const int me = data::whole_key(s_.TRADER_REC);
  float shorted = 0.0f;
  owners.scan(
      2, data::last_record(s_.OWNERS_COUNT),
      [&](const data::RecordBytes& r) {
        return r.whole(data::OW_TRADER) == me && trading::holding_takes(r, issue, quantity);
      },
      [&](long) {
        shorted = std::max(0.0f, -owners.num(data::OW_SHARES));
        return true;
      });
  return shorted;
}

void TradingCommands::buy() {
  auto issue = ask_issue("Ticker symbol of the issue to buy? ");
  if (!issue || !tradable(*issue)) return;
  int most = 0;
  {
    lib_.channels()[data::kStocks].get(*issue);
    const float price = lib_.channels()[data::kStocks].num(data::ST_PRICE);
    const std::string tick = trading::ticker_of(lib_.channels()[data::kStocks]);
    const float shorted = short_taking(*issue, 1.0f);
    most = tell_buying_power(tick + " is at $" + plain_number(price) + " a share",
                             {TradeKind::buy_shares, price, shorted});
    if (shorted > 0.0f)
      line("You are short " + plain_number(shorted) + " shares of " + tick +
               ": buying them back needs none of it.",
           3);
  }
  auto qty = ask_quantity("How many shares? ", most, "shares");
  if (!qty || !tradable(*issue)) return;
  const float tag = market_day(lib_).booking_day();
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  float price = stocks.num(data::ST_PRICE);
  float q = static_cast<float>(*qty);

  // Shares bought back into the short position BUY0 books into lower what the
  // account owes.
  if (!carries({TradeKind::buy_shares, price, short_taking(*issue, q)}, q)) return;
  if (s_.OWNERS_COUNT >= data::kMaxRecord &&
      !room_in_full_file(
          lib_.channels()[data::kOwners], data::OW_TRADER, s_.OWNERS_COUNT,
          [&](const data::RecordBytes& r) { return trading::holding_takes(r, *issue, q); })) {
    refuse("The exchange's holdings file is full. Please tell the sysop.");
    return;
  }
  stocks.get(*issue);
  reload_trader();
  s_.SHARE_PRICE = price;
  s_.TRADE_QTY = q;
  s_.ISSUE_REC = *issue;
  s_.ISSUE_OUTSTANDING = stocks.num(data::ST_OUTSTANDING);
  s_.NEW_HOLD_TAG = tag;
  std::string tick = trading::ticker_of(stocks);
  lib_.BUY0();
  log("Buy " + std::to_string(*qty) + " " + tick + " at" + terminal::default_form(price) + ": " +
      caller_name());
}

// The confirmation of a sale, worded as the purchases word theirs.
void TradingCommands::print_sale(const std::string& opening, float q, const std::string& noun,
                                 const std::string& tick, float price, const std::string& per,
                                 float commission, float proceeds) {
  piece(opening);
  piece(terminal::default_form(q), 4);
  piece(noun);
  piece(tick, 3);
  piece(" at $");
  piece(plain_number(price), 7);
  line(" per");
  piece(per);
  s_.FMT_VALUE = commission;
  lib_.XFMT();
  s_.COLOR_NO = 5;
  lib_.PRT_FMTX();
  line(" in commission costs.");
  piece("Net proceeds of this transaction: $");
  s_.FMT_VALUE = proceeds;
  lib_.XFMT();
  s_.COLOR_NO = 2;
  lib_.PRT_FMT();
  line("");
}

void TradingCommands::sell() {
  auto issue = ask_issue("Ticker symbol of the issue to sell? ");
  if (!issue || !tradable(*issue)) return;
  int most = 0;
  {
    lib_.channels()[data::kStocks].get(*issue);
    const float price = lib_.channels()[data::kStocks].num(data::ST_PRICE);
    const std::string tick = trading::ticker_of(lib_.channels()[data::kStocks]);
    const float held = long_held(*issue);
    if (held > 0.0f) {
      line("You hold " + plain_number(held) + " shares of " + tick + " at $" + plain_number(price) +
               " a share: you can sell up to " + plain_number(held) + ".",
           3);
      most = static_cast<int>(std::min(held, static_cast<float>(kMaxTradeQty)));
    } else {
      most = tell_buying_power("You hold no shares of " + tick + ": this is a short sale at $" +
                                   plain_number(price) + " a share",
                               {TradeKind::sell_short, price});
    }
  }
  auto qty = ask_quantity("How many shares? ", most, "shares");
  if (!qty || !tradable(*issue)) return;
  data::Channels& ch = lib_.channels();
  RecordChannel& stocks = ch[data::kStocks];
  RecordChannel& owners = ch[data::kOwners];
  RecordChannel& traders = ch[data::kTraders];
  stocks.get(*issue);
  const float price = stocks.num(data::ST_PRICE);
  const std::string tick = trading::ticker_of(stocks);
  const float q = static_cast<float>(*qty);

  // The caller's holdings of the issue, in record order.
  struct Held {
    float record;
    float shares;
  };
  std::vector<Held> held;
  float long_held = 0.0f;
  owners.get(1);
  const float last = std::max(1.0f, owners.num(data::OW_TRADER));
  float first_free = 0.0f;
  // Each holding is looked at where it lies: only the first free record and the
  // caller's holdings of the issue are read into the buffer.
  owners.scan(
      2, data::last_record(last),
      [&](const data::RecordBytes& r) {
        const float trader = r.num(data::OW_TRADER);
        return (trader == 0.0f && first_free == 0.0f) ||
               (trader == s_.TRADER_REC && r.num(data::OW_ISSUE) == *issue);
      },
      [&](long n) {
        const float r = static_cast<float>(n);
        if (owners.num(data::OW_TRADER) == 0.0f && first_free == 0.0f) first_free = r;
        if (owners.num(data::OW_TRADER) != s_.TRADER_REC || owners.num(data::OW_ISSUE) != *issue)
          return false;
        float shares = owners.num(data::OW_SHARES);
        held.push_back({r, shares});
        if (shares > 0.0f) long_held = long_held + shares;
        return false;
      });

  const bool is_short = long_held <= 0.0f;
  const float amount = q * price;
  const float commission = amount * trading::kCommission;
  const float proceeds = amount * trading::kSaleFactor;

  // Every record the sale writes, staged (and its values checked) first.
  std::vector<std::pair<float, StagedRecord>> holdings;
  std::optional<StagedRecord> header;
  if (!is_short) {
    if (q > long_held) {
      refuse("You hold " + plain_number(long_held) + " shares of " + tick + ": you can sell " +
             plain_number(long_held) + " or fewer.");
      return;
    }
    float left = q;
    for (const Held& h : held) {
      if (left <= 0.0f || h.shares <= 0.0f) continue;
      float take = std::min(left, h.shares);
      owners.get(h.record);
      StagedRecord r(owners);
      r.set(data::OW_SHARES, h.shares - take);  // a holding at 0 keeps its owner
      holdings.emplace_back(h.record, std::move(r));
      left = left - take;
    }
  } else {
    if (!carries({TradeKind::sell_short, price}, q)) return;
    const Held* into = nullptr;
    for (const Held& h : held)
      if (h.shares < 0.0f && h.shares - q >= -kMaxPosition) {
        into = &h;
        break;
      }
    if (into == nullptr)
      for (const Held& h : held)
        if (h.shares == 0.0f) {
          into = &h;
          break;
        }
    if (into != nullptr) {
      owners.get(into->record);
      StagedRecord r(owners);
      float short_held = -into->shares;
      float average = (short_held * r.num(data::OW_PRICE) + q * price) / (short_held + q);
      r.set(data::OW_SHARES, into->shares - q);
      r.set(data::OW_PRICE, into->shares == 0.0f ? price : average);
      holdings.emplace_back(into->record, std::move(r));
    } else {
      float record = first_free;
      if (record == 0.0f) {
        record = last + 1.0f;
        if (record > data::kMaxRecord) {
          refuse("The exchange's holdings file is full. Please tell the sysop.");
          return;
        }
        owners.get(1);
        header.emplace(owners);
        header->set(data::OW_TRADER, record);
      }
      const float tag = market_day(lib_).booking_day();
      owners.buffer().assign(owners.record_length(), 0);
      StagedRecord r(owners);
      r.set(data::OW_TRADER, s_.TRADER_REC);
      r.set(data::OW_ISSUE, *issue);
      r.set(data::OW_SHARES, -q);
      r.set(data::OW_TAG, tag);
      r.set(data::OW_PRICE, price);
      holdings.emplace_back(record, std::move(r));
    }
  }

  reload_trader();
  StagedRecord account(traders);
  account.set(data::TR_CASH, traders.num(data::TR_CASH) + proceeds);
  account.set(data::TR_NETWORTH, traders.num(data::TR_NETWORTH) - commission);
  stocks.get(*issue);
  StagedRecord listing(stocks);
  const float outstanding = stocks.num(data::ST_OUTSTANDING) - q;
  listing.set(data::ST_OUTSTANDING, outstanding);

  print_sale(is_short ? "You sold short" : "You sold", q, " shares of ", tick, price,
             "share and paid $", commission, proceeds);

  account.put(traders, s_.TRADER_REC);
  listing.put(stocks, *issue);
  s_.ISSUE_OUTSTANDING = outstanding;
  if (header) {
    header->put(owners, 1.0f);
    s_.OWNERS_COUNT = holdings.back().first;
  }
  for (const auto& [record, staged] : holdings) {
    staged.put(owners, record);
    s_.REC_NO = record;
  }
  log(std::string(is_short ? "Short " : "Sell ") + std::to_string(*qty) + " " + tick + " at" +
      terminal::default_form(price) + ": " + caller_name());
  reload_trader();
}

void TradingCommands::options() {
  auto issue = ask_issue("Ticker symbol of the issue? ");
  if (!issue) return;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  s_.SHARE_PRICE = stocks.num(data::ST_PRICE);
  s_.OPTION_BIAS = stocks.num(data::ST_BIAS);
  lib_.CALS();
  s_.SHARE_PRICE = stocks.num(data::ST_PRICE);
  s_.OPTION_BIAS = stocks.num(data::ST_BIAS);
  lib_.PUTS();
  const SeriesOnOffer offer = series_on_offer();
  for (const std::string& name : offer.expired)
    line("   The " + name + " series has expired: it is not traded.", 3);
  auto choice = ask_until<std::string>(
      d_, "Buy a [C]all or a [P]ut, [S]ell options, or Enter to leave? ",
      "Please answer C, P or S.", [](const std::string& word) {
        return word == "C" || word == "P" || word == "S" ? std::optional(word) : std::nullopt;
      });
  if (!choice) return;
  if (*choice == "S")
    sell_options(*issue);
  else
    buy_option(*issue, *choice == "C" ? "CA" : "PU", offer);
}

// The series EXPR names, less any that has expired on the market already: a clock set
// back behind the last update would offer it again.
TradingCommands::SeriesOnOffer TradingCommands::series_on_offer() {
  const MarketDay day = market_day(lib_);
  SeriesOnOffer offer;
  for (int k = 0; k < 3; ++k) {
    s_.REC_NO = static_cast<float>(k + 1);
    lib_.EXPR();
    const float month = s_.EXPIRY_MONTH;
    const std::string name = s_.MONTH_NAME;
    lib_.ODAY();
    if (day.expired(s_.DAYS_LEFT)) {
      offer.expired.push_back(name);
      continue;
    }
    offer.months.push_back(month);
    offer.names.push_back(name);
  }
  return offer;
}

void TradingCommands::buy_option(float issue, const std::string& kind, const SeriesOnOffer& offer) {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const std::vector<float>& months = offer.months;
  const std::vector<std::string>& names = offer.names;
  if (months.empty()) {
    refuse("No option series is on offer. Please tell the sysop.");
    return;
  }
  std::string series = names.back();
  if (names.size() > 1) {
    series = names.front();
    for (std::size_t k = 1; k + 1 < names.size(); ++k) series += ", " + names[k];
    series += " or " + names.back();
  }
  auto month = ask_until<std::size_t>(d_, "Expiry month (" + series + ")? ",
                                      "Please choose one of the months " + series + ".",
                                      [&](const std::string& word) -> std::optional<std::size_t> {
                                        for (std::size_t k = 0; k < names.size(); ++k)
                                          if (word == names[k] || word == std::to_string(k + 1))
                                            return k;
                                        return std::nullopt;
                                      });
  if (!month) return;
  const std::size_t chosen = *month;
  if (!tradable(issue)) return;
  stocks.get(issue);
  const float price = stocks.num(data::ST_PRICE);
  const float bias = stocks.num(data::ST_BIAS);
  const float base = std::floor(price / 10.0f) * 10.0f;
  const float ladder[3] = {base, base + 10.0f, base + 20.0f};
  std::string strikes =
      plain_number(ladder[0]) + ", " + plain_number(ladder[1]) + " or " + plain_number(ladder[2]);
  auto strike = ask_until<float>(
      d_, "Strike price (" + strikes + ")? ",
      "Please choose one of the strike prices " + strikes + ".",
      [&](const std::string& word) -> std::optional<float> {
        auto v = number_of(word);
        if (v && std::find(std::begin(ladder), std::end(ladder), *v) != std::end(ladder)) return v;
        return std::nullopt;
      });
  if (!strike) return;
  if (*strike > data::kMaxRecord) {
    refuse("Options on this issue are not on offer.");
    return;
  }
  const float value = value_series(lib_, {price, *strike, bias, months[chosen], kind == "CA"});
  if (value <= 0.0f) {
    refuse("Options on this issue are not on offer.");
    return;
  }
  const std::string one =
      series_text(1.0f, kind, months[chosen], *strike, trading::ticker_of(stocks));
  const TradeTerms terms{TradeKind::buy_options, value};
  const int most = tell_buying_power("One " + one + " costs $" + money_text(value), terms);
  auto qty = ask_quantity("How many options? ", most, "options");
  if (!qty) return;
  const float q = static_cast<float>(*qty);
  if (s_.OPTIONS_COUNT >= data::kMaxRecord &&
      !room_in_full_file(lib_.channels()[data::kOptions], data::OP_TRADER, s_.OPTIONS_COUNT,
                         [&](const data::RecordBytes& r) {
                           return trading::position_takes(r, issue, q, months[chosen], *strike,
                                                          kind);
                         })) {
    refuse("The exchange's option file is full. Please tell the sysop.");
    return;
  }
  if (!carries(terms, q)) return;
  stocks.get(issue);
  reload_trader();
  s_.TRADE_QTY = q;
  s_.OPTION_PRICE = value;
  s_.ISSUE_REC = issue;
  s_.EXPIRY_MONTH = months[chosen];
  s_.STRIKE_PRICE = *strike;
  s_.OPTION_KIND = kind;
  std::string tick = trading::ticker_of(stocks);
  lib_.OPT0();
  line("   The series: " + series_text(q, kind, months[chosen], *strike, tick) + ".", 3);
  log(std::string(kind == "CA" ? "Call " : "Put ") + std::to_string(*qty) + " " + tick + " " +
      names[chosen] + " " + plain_number(*strike) + " at " + plain_number(value) + ": " +
      caller_name());
  reload_trader();
}

void TradingCommands::sell_options(float issue) {
  if (!tradable(issue)) return;
  // Expiries wait for a clock that is right, as at the start of a session.
  if (market_day(lib_).fault.empty()) settle_expired_options(lib_, s_.TRADER_REC);
  data::Channels& ch = lib_.channels();
  RecordChannel& stocks = ch[data::kStocks];
  RecordChannel& options = ch[data::kOptions];
  RecordChannel& traders = ch[data::kTraders];
  stocks.get(issue);
  const float price = stocks.num(data::ST_PRICE);
  const float bias = stocks.num(data::ST_BIAS);
  const std::string tick = trading::ticker_of(stocks);

  struct Position {
    float record, count, month, strike, paid, value;
    bool call;
  };
  std::vector<Position> held;
  options.get(1);
  const float last = std::max(1.0f, options.num(data::OP_TRADER));
  for (float r = 2.0f; r <= last; r = r + 1.0f) {
    options.get(r);
    if (options.num(data::OP_TRADER) != s_.TRADER_REC || options.num(data::OP_ISSUE) != issue ||
        options.num(data::OP_COUNT) <= 0.0f)
      continue;
    Position p{r,
               options.num(data::OP_COUNT),
               options.num(data::OP_EXPIRY),
               options.num(data::OP_STRIKE),
               options.num(data::OP_PRICE),
               0.0f,
               options.text(data::OP_KIND) == "CA"};
    p.value = value_series(lib_, {price, p.strike, bias, p.month, p.call});
    held.push_back(p);
  }
  if (held.empty()) {
    refuse("You hold no options on " + tick + ".");
    return;
  }
  std::optional<Paging> paging(std::in_place, lib_, d_);
  line("   Your options on " + tick + ":");
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Position& p = held[i];
    line("  " + std::to_string(i + 1) + ". " + terminal::render_mask(p.count, "#####") +
         (p.call ? " calls " : " puts  ") + data::month_name(static_cast<int>(p.month)) + " " +
         terminal::render_mask(p.strike, "#####") + "  bought at $" +
         terminal::render_mask(p.paid, "####.###") + ", now $" +
         terminal::render_mask(p.value, "####.###"));
  }
  paging.reset();
  int n = static_cast<int>(held.size());
  auto pick = ask_until<int>(d_, "Which position do you sell (1-" + std::to_string(n) + ")? ",
                             "Please choose a position from 1 to " + std::to_string(n) + ".",
                             [n](const std::string& word) { return whole_number(word, 1, n); });
  if (!pick) return;
  const Position& p = held[static_cast<std::size_t>(*pick - 1)];
  auto qty = ask_count("How many options? ", 1, static_cast<int>(p.count), "options");
  if (!qty) return;
  const float q = static_cast<float>(*qty);
  const float amount = q * p.value;
  const float commission = amount * trading::kCommission;
  const float proceeds = amount * trading::kSaleFactor;

  reload_trader();
  StagedRecord account(traders);
  account.set(data::TR_CASH, traders.num(data::TR_CASH) + proceeds);
  account.set(data::TR_NETWORTH, traders.num(data::TR_NETWORTH) - commission);
  options.get(p.record);
  if (options.num(data::OP_TRADER) != s_.TRADER_REC || options.num(data::OP_COUNT) != p.count) {
    refuse("That position has changed meanwhile; please look at your options again.");
    return;
  }
  StagedRecord position(options);
  const float left = p.count - q;
  position.set(data::OP_COUNT, left);
  if (left == 0.0f) position.set(data::OP_TRADER, 0.0f);  // freed for the next purchase

  print_sale("You sold", q, " options on ", tick, p.value, "each and paid $", commission, proceeds);

  account.put(traders, s_.TRADER_REC);
  position.put(options, p.record);
  log("Sold " + std::to_string(*qty) + " " + tick + " " +
      data::month_name(static_cast<int>(p.month)) + " " + plain_number(p.strike) +
      (p.call ? " CA at " : " PU at ") + plain_number(p.value) + ": " + caller_name());
  reload_trader();
}
}  // namespace bv::host
