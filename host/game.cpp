#include "host/game.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/reports/exchange_report.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "bvsubs/trading/commission.h"
#include "host/daily.h"
#include "host/instructions.h"
#include "host/option_series.h"
#include "host/questions.h"
#include "host/ranking.h"
#include "host/system_log.h"
#include "host/text.h"
#include "host/trading_rules.h"

namespace bv::host {

using data::RecordChannel;
using trading::StagedRecord;

namespace {

constexpr int kMaxTradeQty = static_cast<int>(kMaxPosition);  // one trade's most
constexpr int kPageLines = 20;
constexpr int kMaxBiasEdit = static_cast<int>(kMaxBias);
constexpr std::size_t kIssueNameWidth = 28;
constexpr int kChartRows = 15;
constexpr int kChartLevels = 2 * kChartRows;  // two half-cells a row
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';

// v through mask with a "+" in front of a positive figure.
std::string with_sign(float v, const char* mask) {
  std::string t = terminal::render_mask(v, mask);
  bool nonzero = t.find_first_of("123456789") != std::string::npos;
  std::size_t first = t.find_first_not_of(' ');
  if (v > 0.0f && nonzero && first != std::string::npos && first > 0) t[first - 1] = '+';
  return t;
}

std::string pad(const std::string& s, std::size_t width) {
  std::string t = s.substr(0, width);
  return t + std::string(width - t.size(), ' ');
}

int gain_colour(float v) {
  return v > 0.0f ? 2 : (v < 0.0f ? 4 : 1);
}

// Parses a whole word as a number written the way callers and the sysop write money
// and prices: decimal digits with an optional sign and decimal point, nothing else
// (no exponent, no hexadecimal, no "inf"); nothing when it is not one.
std::optional<float> number_of(const std::string& word) {
  std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  bool digit = false, point = false;
  for (; i < word.size(); ++i) {
    if (word[i] >= '0' && word[i] <= '9')
      digit = true;
    else if (word[i] == '.' && !point)
      point = true;
    else
      return std::nullopt;
  }
  if (!digit) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(word.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A price the exchange can quote: whole eighths from 0.125 to its highest price.
std::optional<float> quotable(const std::string& word) {
  auto v = number_of(word);
  if (!v) return std::nullopt;
  float e = std::floor(*v * 8.0f + 0.5f) / 8.0f;
  if (e < 0.125f || e > kMaxPrice) return std::nullopt;
  return e;
}

// The values of an issue's record a trade books on, within the trading rules' ranges.
bool issue_in_range(const RecordChannel& stocks) {
  return price_in_range(stocks.num(data::ST_PRICE)) &&
         outstanding_in_range(stocks.num(data::ST_OUTSTANDING)) &&
         bias_in_range(stocks.num(data::ST_BIAS));
}

std::string issue_name(const RecordChannel& stocks) {
  return trim_blanks(stocks.text(data::ST_NAME).substr(4));
}

// Channel 6 for the length of one command: closed however the command ends.
class MessageFile {
 public:
  MessageFile(data::Channels& ch, const char* name, std::size_t length) : ch_(ch) {
    ch_.open(data::kMessages, name, length);
  }
  ~MessageFile() { ch_.close(data::kMessages); }
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  RecordChannel& operator*() { return ch_[data::kMessages]; }

 private:
  data::Channels& ch_;
};

// For the length of a listing the printer waits for the caller after every
// kPageLines lines, wherever they come from (the host or a library routine).
class Paging {
 public:
  Paging(Library& lib, Dialogue& d) : printer_(lib.printer()) {
    printer_.set_pager([&d] { d.pause(); }, kPageLines);
  }
  ~Paging() { printer_.clear_pager(); }
  Paging(const Paging&) = delete;
  Paging& operator=(const Paging&) = delete;

 private:
  terminal::Printer& printer_;
};

std::unique_ptr<platform::RandomSource> seeded_source() {
  auto source = platform::make_random_source();
  source->seed(static_cast<float>(std::random_device{}() >> 8));
  return source;
}

}  // namespace

Game::Game(Dialogue& d)
    : d_(d),
      lib_(d.lib()),
      s_(d.lib().state()),
      own_random_(seeded_source()),
      random_(*own_random_) {}

Game::Game(Dialogue& d, platform::RandomSource& random)
    : d_(d), lib_(d.lib()), s_(d.lib().state()), random_(random) {}

Game::~Game() = default;

bool Game::dispatch(const std::string& word) {
  if (word.size() != 1) return false;
  // The listings wait for the caller at every screenful. A listing the caller stops
  // at a pause ends there: what it opened closes as it unwinds (its files, the
  // buffers the pause keeps), and what it wrote before its first line stands.
  std::optional<Paging> paging;
  if (std::string_view("ACGMNRXZ").find(word[0]) != std::string_view::npos)
    paging.emplace(lib_, d_);
  try {
    return run(word[0]);
  } catch (const ListingStopped&) {
    // The line the pause held up is not printed, and is not left for a routine that
    // prints whatever OUT_TEXT holds (a time warning, the farewell).
    s_.OUT_TEXT.clear();
    s_.OUT_PREFIX.clear();
    return true;
  }
}

bool Game::run(char command) {
  switch (command) {
    case 'A':
      analyse();
      return true;
    case 'B':
      buy();
      return true;
    case 'C':
      quotes();
      return true;
    case 'D':
      statistics();
      return true;
    case 'E':
      editor();
      return true;
    case 'G':
      graph();
      return true;
    case 'I':
      information();
      return true;
    case 'M':
      messages();
      return true;
    case 'N':
      news();
      return true;
    case 'O':
      options();
      return true;
    case 'P':
      portfolio();
      return true;
    case 'R':
      rank();
      return true;
    case 'S':
      sell();
      return true;
    case 'X':
      exchange_report();
      return true;
    case 'Z':
      instructions();
      return true;
    default:
      return false;
  }
}

void Game::start_of_session() {
  const DailyReport report = run_daily_update(lib_, random_);
  if (report.clock_fault.empty()) {
    settle_expired_options(lib_, s_.TRADER_REC);
  } else {
    // The session goes on with the market as it stands; expiries wait for the clock.
    std::fprintf(stderr, "brimvale: clock fault: %s. No daily update was run.\n",
                 report.clock_fault.c_str());
  }
  reload_trader();
}

// ---- helpers ----

void Game::refuse(const std::string& text) {
  d_.drop_stacked();
  d_.say(text, 4);
}

void Game::log(const std::string& text) {
  log_line(lib_, text);
}

void Game::piece(const std::string& text, int colour) {
  s_.COLOR_NO = static_cast<float>(colour);
  s_.OUT_TEXT = text;
  lib_.PRT_LNX();
}

void Game::line(const std::string& text, int colour) {
  s_.COLOR_NO = static_cast<float>(colour);
  s_.OUT_TEXT = text;
  lib_.PRT_LN();
}

std::string Game::caller_name() const {
  return trim_blanks(s_.USER_FULLNAME);
}

void Game::reload_trader() {
  lib_.channels()[data::kTraders].get(s_.TRADER_REC);
}

// Whether a purchase still finds a record in a file whose count can grow no more: a
// free record (owner 0), or a position of the caller's that it merges into.
bool Game::room_in_full_file(RecordChannel& file, const data::Field& owner, float count,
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

// The one rule of every command that spends (a purchase of shares or options, a
// short sale): its cost must be within the margin buying power ACCT_MARGIN that ACCT
// gives, and ACCT's summary, printed here, names that figure as the refusal does.
bool Game::account_carries(float cost) {
  reload_trader();
  lib_.ACCT();
  if (cost <= s_.ACCT_MARGIN) return true;  // false for a cost that is not a number
  refuse("That would cost $" + money_text(cost) + ", more than your margin buying power of $" +
         money_text(s_.ACCT_MARGIN) + ".");
  return false;
}

// Before a quantity is asked: what the caller's margin buying power (ACCT's figure,
// valued now without its summary) pays for at price, commission included.
void Game::tell_buying_power(const std::string& opening, float price) {
  reload_trader();
  lib_.value_account();
  const int most = most_within(s_.ACCT_MARGIN, price, trading::kPurchaseFactor, kMaxTradeQty);
  line(opening + ".", 3);
  line("Your margin buying power of $" + money_text(s_.ACCT_MARGIN) + " pays for up to " +
           std::to_string(most) + ".",
       3);
  reload_trader();
}

// The shares the caller holds long in issue.
float Game::long_held(float issue) {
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
bool Game::tradable(float issue) {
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
bool Game::account_in_range() {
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
float Game::short_taking(float issue, float quantity) {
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

std::optional<float> Game::find_issue(const std::string& ticker) {
  if (ticker.empty() || ticker.size() > 3) return std::nullopt;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    std::string t = trading::ticker_of(stocks);
    if (trim_blanks(t) == ticker) return static_cast<float>(r);
  }
  return std::nullopt;
}

std::optional<float> Game::ask_issue(const std::string& prompt) {
  return ask_until<float>(
      d_, prompt,
      [](const std::string& ticker) {
        return "There is no issue with the symbol \"" + ticker +
               "\" on the exchange (C lists the issues).";
      },
      [this](const std::string& ticker) { return find_issue(ticker); });
}

std::optional<int> Game::ask_count(const std::string& prompt, int lo, int hi,
                                   const std::string& what) {
  return ask_until<int>(d_, prompt,
                        "Please give a number of " + what + " from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ".",
                        [&](const std::string& word) { return whole_number(word, lo, hi); });
}

std::vector<float> Game::history(float issue) {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(issue);
  int today = s_.HIST_INDEX >= 1.0f && s_.HIST_INDEX <= static_cast<float>(data::kHistorySlots)
                  ? static_cast<int>(s_.HIST_INDEX)
                  : static_cast<int>(data::kHistorySlots);
  std::vector<float> h;
  for (int k = 1; k <= static_cast<int>(data::kHistorySlots); ++k) {
    int slot = (today + k - 1) % static_cast<int>(data::kHistorySlots) + 1;
    h.push_back(stocks.num(data::ST_HIST(slot)));
  }
  return h;
}

// ---- B, I: buying shares, the account ----

void Game::buy() {
  auto issue = ask_issue("Ticker symbol of the issue to buy? ");
  if (!issue || !tradable(*issue)) return;
  {
    lib_.channels()[data::kStocks].get(*issue);
    const float price = lib_.channels()[data::kStocks].num(data::ST_PRICE);
    const std::string tick = trading::ticker_of(lib_.channels()[data::kStocks]);
    tell_buying_power(tick + " is at $" + plain_number(price) + " a share", price);
    const float shorted = short_taking(*issue, 1.0f);
    if (shorted > 0.0f)
      line("You are short " + plain_number(shorted) + " shares of " + tick +
               ": buying them back needs none of it.",
           3);
  }
  auto qty = ask_count("How many shares? ", 1, kMaxTradeQty, "shares");
  if (!qty || !tradable(*issue)) return;
  const float tag = market_day(lib_).booking_day();
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  float price = stocks.num(data::ST_PRICE);
  float q = static_cast<float>(*qty);

  // Shares bought back into the short position BUY0 books into lower what the
  // account owes; only the rest of the purchase needs buying power.
  const float covered = std::min(q, short_taking(*issue, q));
  if (!account_carries((q - covered) * price * trading::kPurchaseFactor)) return;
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

void Game::information() {
  reload_trader();
  lib_.STATUS();
  s_.OUT_TEXT = "";
  lib_.PRT_LN();
  reload_trader();
  lib_.ACCT();
  print_option_series(lib_);
  reload_trader();
}

// ---- S: selling and short selling ----

// The confirmation of a sale, worded as the purchases word theirs.
void Game::print_sale(const std::string& opening, float q, const std::string& noun,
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

void Game::sell() {
  auto issue = ask_issue("Ticker symbol of the issue to sell? ");
  if (!issue || !tradable(*issue)) return;
  {
    lib_.channels()[data::kStocks].get(*issue);
    const float price = lib_.channels()[data::kStocks].num(data::ST_PRICE);
    const std::string tick = trading::ticker_of(lib_.channels()[data::kStocks]);
    const float held = long_held(*issue);
    if (held > 0.0f)
      line("You hold " + plain_number(held) + " shares of " + tick + " at $" + plain_number(price) +
               " a share: you can sell up to " + plain_number(held) + ".",
           3);
    else
      tell_buying_power("You hold no shares of " + tick + ": this is a short sale at $" +
                            plain_number(price) + " a share",
                        price);
  }
  auto qty = ask_count("How many shares? ", 1, kMaxTradeQty, "shares");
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
  for (float r = 2.0f; r <= last; r = r + 1.0f) {
    owners.get(r);
    if (owners.num(data::OW_TRADER) == 0.0f && first_free == 0.0f) first_free = r;
    if (owners.num(data::OW_TRADER) != s_.TRADER_REC || owners.num(data::OW_ISSUE) != *issue)
      continue;
    float shares = owners.num(data::OW_SHARES);
    held.push_back({r, shares});
    if (shares > 0.0f) long_held = long_held + shares;
  }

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
    if (!account_carries(amount * trading::kPurchaseFactor)) return;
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

// ---- O: the options market ----

void Game::options() {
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
  auto choice = ask_until<std::string>(
      d_, "Buy a [C]all or a [P]ut, [S]ell options, or Enter to leave? ",
      "Please answer C, P or S.", [](const std::string& word) {
        return word == "C" || word == "P" || word == "S" ? std::optional(word) : std::nullopt;
      });
  if (!choice) return;
  if (*choice == "S")
    sell_options(*issue);
  else
    buy_option(*issue, *choice == "C" ? "CA" : "PU");
}

void Game::buy_option(float issue, const std::string& kind) {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  float months[3];
  std::string names[3];
  for (int k = 0; k < 3; ++k) {
    s_.REC_NO = static_cast<float>(k + 1);
    lib_.EXPR();
    months[k] = s_.EXPIRY_MONTH;
    names[k] = s_.MONTH_NAME;
  }
  std::string series = names[0] + ", " + names[1] + " or " + names[2];
  auto month = ask_until<int>(d_, "Expiry month (" + series + ")? ",
                              "Please choose one of the months " + series + ".",
                              [&](const std::string& word) -> std::optional<int> {
                                for (int k = 0; k < 3; ++k)
                                  if (word == names[k] || word == std::to_string(k + 1)) return k;
                                return std::nullopt;
                              });
  if (!month) return;
  const int chosen = *month;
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
  s_.SHARE_PRICE = price;
  s_.STRIKE_PRICE = *strike;
  s_.OPTION_BIAS = bias;
  s_.EXPIRY_MONTH = months[chosen];
  lib_.ODAY();
  if (kind == "CA")
    lib_.CALP();
  else
    lib_.PUTP();
  const float value = s_.OPTION_PRICE;
  if (value <= 0.0f) {
    refuse("Options on this issue are not on offer.");
    return;
  }
  const std::string one =
      series_text(1.0f, kind, months[chosen], *strike, trading::ticker_of(stocks));
  tell_buying_power("One " + one + " costs $" + money_text(value), value);
  auto qty = ask_count("How many options? ", 1, kMaxTradeQty, "options");
  if (!qty) return;
  const float q = static_cast<float>(*qty);
  const float total = q * value * trading::kPurchaseFactor;
  if (s_.OPTIONS_COUNT >= data::kMaxRecord &&
      !room_in_full_file(lib_.channels()[data::kOptions], data::OP_TRADER, s_.OPTIONS_COUNT,
                         [&](const data::RecordBytes& r) {
                           return trading::position_takes(r, issue, q, months[chosen], *strike,
                                                          kind);
                         })) {
    refuse("The exchange's option file is full. Please tell the sysop.");
    return;
  }
  if (!account_carries(total)) return;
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

void Game::sell_options(float issue) {
  if (!tradable(issue)) return;
  settle_expired_options(lib_, s_.TRADER_REC);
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
    s_.SHARE_PRICE = price;
    s_.STRIKE_PRICE = p.strike;
    s_.OPTION_BIAS = bias;
    s_.EXPIRY_MONTH = p.month;
    lib_.ODAY();
    if (p.call)
      lib_.CALP();
    else
      lib_.PUTP();
    p.value = s_.OPTION_PRICE;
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

// ---- A, G: history of an issue ----

void Game::analyse() {
  auto issue = ask_issue("Ticker symbol of the issue to analyse? ");
  if (!issue) return;
  std::vector<float> h = history(*issue);
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const std::string tick = trading::ticker_of(stocks);
  const float today = h.back();

  piece("History of ");
  piece(tick, 3);
  line(" " + issue_name(stocks) + ", the last 60 market days:");
  line("   Price today:          " + terminal::render_mask(today, "####.###"));
  auto change = [&](const char* label, float then) {
    piece(label);
    if (then <= 0.0f) {
      line("      n/a", 1);
      return;
    }
    float diff = today - then;
    float pct = diff / then * 100.0f;
    piece("$" + with_sign(diff, "#####.###"), gain_colour(diff));
    line("  (" + with_sign(pct, "####.##") + "%)", gain_colour(diff));
  };
  change("   Change over  5 days: ", h[h.size() - 6]);
  change("   Change over 20 days: ", h[h.size() - 21]);
  change("   Change over 60 days: ", h.front());

  float high = 0.0f, low = 0.0f, sum = 0.0f;
  int known = 0;
  for (float p : h) {
    if (p <= 0.0f) continue;
    high = known == 0 ? p : std::max(high, p);
    low = known == 0 ? p : std::min(low, p);
    sum = sum + p;
    ++known;
  }
  float mean = known > 0 ? sum / static_cast<float>(known) : 0.0f;
  piece("   60-day high: ");
  piece(terminal::render_mask(high, "####.###"), 2);
  piece("   low: ");
  piece(terminal::render_mask(low, "####.###"), 4);
  piece("   mean: ");
  line(terminal::render_mask(mean, "####.###"), 7);

  // Volatility: the sample standard deviation of the daily changes in per cent.
  std::vector<float> daily;
  for (std::size_t i = 1; i < h.size(); ++i)
    if (h[i - 1] > 0.0f && h[i] > 0.0f) daily.push_back((h[i] - h[i - 1]) / h[i - 1] * 100.0f);
  piece("   Volatility:     ");
  if (daily.size() < 2) {
    line("n/a", 1);
  } else {
    float total = 0.0f;
    for (float c : daily) total = total + c;
    float avg = total / static_cast<float>(daily.size());
    float squares = 0.0f;
    for (float c : daily) squares = squares + (c - avg) * (c - avg);
    float sd = std::sqrt(squares / static_cast<float>(daily.size() - 1));
    piece(terminal::render_mask(sd, "###.##") + "%", 3);
    line(" a day (standard deviation of the daily changes)");
  }
  line("");
}

void Game::graph() {
  auto issue = ask_issue("Ticker symbol of the issue to chart? ");
  if (!issue) return;
  std::vector<float> h = history(*issue);
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const std::string tick = trading::ticker_of(stocks);
  float high = 0.0f, low = 0.0f;
  bool any = false;
  for (float p : h) {
    if (p <= 0.0f) continue;
    high = any ? std::max(high, p) : p;
    low = any ? std::min(low, p) : p;
    any = true;
  }
  const float range = high - low;
  // Each day's height in half-cells, 1..30 (0: no price that day).
  std::vector<int> level(h.size(), 0);
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i] <= 0.0f) continue;
    level[i] = range > 0.0f
                   ? 1 + static_cast<int>(std::floor(
                             (h[i] - low) / range * static_cast<float>(kChartLevels - 1) + 0.5f))
                   : kChartRows;
  }
  const bool blocks = s_.GRAPHICS_MODE == 1.0f;

  piece("Price history of ");
  piece(tick, 3);
  line(" " + issue_name(stocks) + ", the last 60 market days:");
  for (int row = 0; row < kChartRows; ++row) {
    const int top = kChartLevels - 2 * row;  // the row's upper half-cell
    std::string label(9, ' ');
    if (row % 2 == 0) {
      float at = range > 0.0f ? low + range * static_cast<float>(top - 1) /
                                          static_cast<float>(kChartLevels - 1)
                              : high;
      label = terminal::render_mask(at, "####.###") + " ";
    }
    piece(label + "|");
    std::string run;
    int run_colour = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
      char c = ' ';
      if (blocks) {
        if (level[i] >= top)
          c = kFullBlock;
        else if (level[i] == top - 1)
          c = kLowerHalf;
      } else if (level[i] == top || level[i] == top - 1) {
        c = '*';
      }
      int colour = c == ' ' ? 0 : (i > 0 && h[i] < h[i - 1] ? 4 : 2);
      if (colour != run_colour && !run.empty()) {
        piece(run, run_colour);
        run.clear();
      }
      run_colour = colour;
      run += c;
    }
    // Trailing blanks are left off the line.
    std::size_t keep = run.find_last_not_of(' ');
    run = keep == std::string::npos ? "" : run.substr(0, keep + 1);
    line(run, run.empty() ? 0 : run_colour);
  }
  line("         +" + std::string(h.size(), '-'));
  line("          60 days ago" + std::string(h.size() - 24, ' ') + "today");
  piece("   High ");
  piece(trim_blanks(terminal::render_mask(high, "####.###")), 2);
  piece("   Low ");
  piece(trim_blanks(terminal::render_mask(low, "####.###")), 4);
  piece("   Today ");
  line(trim_blanks(terminal::render_mask(h.back(), "####.###")), 7);
  line("");
}

// ---- C, D: the whole market ----

void Game::quotes() {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  int today = s_.HIST_INDEX >= 1.0f && s_.HIST_INDEX <= static_cast<float>(data::kHistorySlots)
                  ? static_cast<int>(s_.HIST_INDEX)
                  : static_cast<int>(data::kHistorySlots);
  int yesterday =
      (today + static_cast<int>(data::kHistorySlots) - 2) % static_cast<int>(data::kHistorySlots) +
      1;
  line("Current quotes of the Brimvale Stock Exchange:", 4);
  line("Sym  Issue" + std::string(27, ' ') + "Price   Change  60d High   60d Low");
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    float price = stocks.num(data::ST_PRICE);
    float before = stocks.num(data::ST_HIST(yesterday));
    float change = before > 0.0f ? price - before : 0.0f;
    piece(trading::ticker_of(stocks), 3);
    piece("  " + pad(issue_name(stocks), kIssueNameWidth));
    piece(terminal::render_mask(price, "#####.###"), 7);
    piece(with_sign(change, "#####.###"), gain_colour(change));
    piece(terminal::render_mask(stocks.num(data::ST_HIGH), "######.###"), 2);
    line(terminal::render_mask(stocks.num(data::ST_LOW), "######.###"), 4);
  }
  line("");
}

void Game::statistics() {
  data::Channels& ch = lib_.channels();
  RecordChannel& stocks = ch[data::kStocks];
  const int slots = static_cast<int>(data::kHistorySlots);
  int today = s_.HIST_INDEX >= 1.0f && s_.HIST_INDEX <= static_cast<float>(slots)
                  ? static_cast<int>(s_.HIST_INDEX)
                  : slots;
  int yesterday = (today + slots - 2) % slots + 1;
  int oldest = today % slots + 1;
  float sum_today = 0.0f, sum_yesterday = 0.0f, sum_oldest = 0.0f;
  float volume = 0.0f, value = 0.0f;
  int issues = 0, up = 0, down = 0, same = 0;
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    float price = stocks.num(data::ST_PRICE);
    float before = stocks.num(data::ST_HIST(yesterday));
    float outstanding = reports::shares_outstanding(stocks.num(data::ST_OUTSTANDING));
    sum_today = sum_today + price;
    sum_yesterday = sum_yesterday + (before > 0.0f ? before : price);
    float first = stocks.num(data::ST_HIST(oldest));
    sum_oldest = sum_oldest + (first > 0.0f ? first : price);
    volume = volume + outstanding;
    value = value + price * outstanding;
    ++issues;
    if (before > 0.0f && price > before)
      ++up;
    else if (before > 0.0f && price < before)
      ++down;
    else
      ++same;
  }
  float index = sum_oldest > 0.0f ? sum_today / sum_oldest * 100.0f : 100.0f;
  float index_before = sum_oldest > 0.0f ? sum_yesterday / sum_oldest * 100.0f : 100.0f;
  float change = index - index_before;
  RecordChannel& traders = ch[data::kTraders];
  traders.get(1);
  float members = std::max(0.0f, traders.num(data::TR_COUNT) - 1.0f);
  reload_trader();

  line("Brimvale Stock Exchange statistics:", 4);
  piece("   Market index (60 days ago = 100): ");
  piece(terminal::render_mask(index, "#####.##"), 7);
  piece("   change today: ");
  line(with_sign(change, "####.##"), gain_colour(change));
  piece("   Issues listed: ");
  piece(std::to_string(issues), 3);
  piece("   advancing: ");
  piece(std::to_string(up), 2);
  piece("   declining: ");
  piece(std::to_string(down), 4);
  piece("   unchanged: ");
  line(std::to_string(same), 1);
  piece("   Shares outstanding:");
  line(terminal::default_form(volume), 3);
  piece("   Market value of the shares outstanding: $");
  line(money_text(value), 2);
  piece("   Traders on the exchange: ");
  line(plain_number(members), 3);
  line("");
}

// ---- R: the ranking ----

void Game::rank() {
  Ranking ranked(lib_);
  reload_trader();

  // A ranking longer than a page says first where the caller stands.
  if (ranked.size() + 3 > static_cast<std::size_t>(kPageLines))
    if (const auto mine = ranked.standing_of(s_.TRADER_REC))
      line("You are ranked " + std::to_string(mine->place + 1) + " of " +
               std::to_string(ranked.size()) + ": net worth $" + money_text(mine->entry.networth) +
               ", return " + plain_number(mine->entry.ror) + " % p.a.",
           7);
  line("Traders ranked by annualised rate of return:", 4);
  line("Rank  Trader" + std::string(24, ' ') + "Net Worth   ROR % p.a.");
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const RankEntry& r = ranked.at(i);
    piece(terminal::render_mask(static_cast<float>(i + 1), "###") + ".  ");
    piece(ranked.name_in(r, 25), ranked.record(r) == s_.TRADER_REC ? 7 : 0);
    piece(terminal::render_mask(r.networth, "###########.##"), 3);
    line(terminal::render_mask(r.ror, "##########.##"), gain_colour(r.ror));
  }
  if (ranked.size() == 0) line("   No traders have joined the exchange yet.", 1);
  line("");
}

// ---- P, M, N, X, Z ----

void Game::portfolio() {
  reload_trader();
  lib_.PORT();
  if (s_.FOUND_FLAG == 0.0f) {
    line("       You hold no shares.", 1);
    print_option_series(lib_);
    reload_trader();
    line("");
    return;
  }
  data::Channels& ch = lib_.channels();
  RecordChannel& owners = ch[data::kOwners];
  RecordChannel& stocks = ch[data::kStocks];
  const int slots = static_cast<int>(data::kHistorySlots);
  int today = s_.HIST_INDEX >= 1.0f && s_.HIST_INDEX <= static_cast<float>(slots)
                  ? static_cast<int>(s_.HIST_INDEX)
                  : slots;
  line("   Gain or loss at today's prices:");
  float total = 0.0f;
  for (float r = 2.0f; r <= s_.OWNERS_COUNT; r = r + 1.0f) {
    owners.get(r);
    float shares = owners.num(data::OW_SHARES);
    if (owners.num(data::OW_TRADER) != s_.TRADER_REC || shares == 0.0f) continue;
    float average = owners.num(data::OW_PRICE);
    stocks.get(owners.num(data::OW_ISSUE));
    float price = stocks.num(data::ST_HIST(today));
    // A short (negative count) gains as the price falls below its sale price.
    float gain = shares * (price - average);
    total = total + gain;
    piece("     ");
    piece(terminal::render_mask(shares, "######"), 2);
    piece(" shares of ");
    piece(trading::ticker_of(stocks), 3);
    piece(":  ");
    line(with_sign(gain, "#########.##"), gain_colour(gain));
  }
  piece("   Total gain or loss:       ");
  line(with_sign(total, "#########.##"), gain_colour(total));
  print_option_series(lib_);
  reload_trader();
  line("");
}

void Game::messages() {
  data::Channels& ch = lib_.channels();
  // The messages PMSG is about to show: the caller's, as the file stands now.
  std::vector<float> mine;
  {
    MessageFile file(ch, data::kMessageFile, data::kMessageLength);
    (*file).get(1);
    float last = (*file).num(data::PM_TRADER);
    for (float r = 2.0f; r <= last; r = r + 1.0f) {
      (*file).get(r);
      if ((*file).num(data::PM_TRADER) == s_.TRADER_REC) mine.push_back(r);
    }
  }
  lib_.PMSG();
  if (mine.empty()) return;
  // Shown messages are freed, so the file's records are reused instead of growing.
  MessageFile file(ch, data::kMessageFile, data::kMessageLength);
  for (float r : mine) {
    (*file).get(r);
    if ((*file).num(data::PM_TRADER) != s_.TRADER_REC || (*file).num(data::PM_FLAG) != 0.0f)
      continue;
    (*file).set(data::PM_TRADER, 0.0f);
    (*file).put(r);
  }
}

void Game::news() {
  std::vector<NewsLine> items = read_news(lib_);
  if (items.empty()) {
    line("There is no market news yet.", 1);
    return;
  }
  bool company = false, economy = false;
  for (const NewsLine& n : items) {
    if (n.company && !company) {
      line("Company news:", 3);
      company = true;
    }
    if (!n.company && !economy) {
      line("Economy news:", 3);
      economy = true;
    }
    line("   " + n.text);
  }
  line("");
}

void Game::exchange_report() {
  auto issue = ask_issue("Ticker symbol of the issue? ");
  if (!issue) return;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  s_.ISSUE_REC = *issue;
  lib_.XRPT();
  reload_trader();
}

void Game::instructions() {
  for (std::string_view text : playing_instructions()) line(std::string(text));
  line("");
}

// ---- E: the sysop's editor ----

void Game::editor() {
  if (!d_.is_sysop()) {
    refuse("The Brimvale editor is for the sysop only.");
    return;
  }
  auto menu = [this] {
    line("Brimvale editor:", 4);
    line("   N - an issue's name     P - an issue's price    B - an issue's option bias");
    line("   C - a trader's cash     A - add an issue        L - system log on or off");
    line("   R - read the system log                         Q - leave the editor");
  };
  menu();
  for (;;) {
    std::string word = d_.ask("Editor command (? for the list)? ");
    if (word.empty() || word == "Q") return;
    if (word == "?")
      menu();
    else if (word == "N" || word == "P" || word == "B")
      edit_issue(word);
    else if (word == "C")
      edit_cash();
    else if (word == "A")
      add_issue();
    else if (word == "L")
      switch_log();
    else if (word == "R")
      read_log();
    else
      refuse("There is no editor command \"" + word + "\".");
  }
}

void Game::edit_issue(const std::string& what) {
  auto issue = ask_issue("Ticker symbol of the issue? ");
  if (!issue) return;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  const std::string tick = trading::ticker_of(stocks);
  // The record is read again after the question: another node may have written it
  // while the sysop was typing.
  std::string name;
  std::optional<float> price;
  std::optional<int> bias;
  if (what == "N") {
    name = trim_blanks(
        d_.ask_text("New name of " + tick + " (up to 28 characters)? ", kIssueNameWidth));
    if (name.empty()) return;
  } else if (what == "P") {
    price = ask_price("New price of " + tick + "? ");
    if (!price) return;
  } else {
    bias = ask_count("New option bias of " + tick + " in eighths? ", -kMaxBiasEdit, kMaxBiasEdit,
                     "eighths");
    if (!bias) return;
  }
  stocks.get(*issue);
  StagedRecord r(stocks);
  std::string done;
  if (what == "N") {
    r.set(data::ST_NAME, tick + " " + name);
    done = tick + " is now named " + name;
  } else if (what == "P") {
    int today = s_.HIST_INDEX >= 1.0f && s_.HIST_INDEX <= static_cast<float>(data::kHistorySlots)
                    ? static_cast<int>(s_.HIST_INDEX)
                    : static_cast<int>(data::kHistorySlots);
    float low = r.num(data::ST_LOW);
    r.set(data::ST_PRICE, *price);
    r.set(data::ST_HIST(today), *price);
    r.set(data::ST_HIGH, std::max(r.num(data::ST_HIGH), *price));
    r.set(data::ST_LOW, low > 0.0f ? std::min(low, *price) : *price);
    done = tick + " is now priced at " + plain_number(*price);
  } else {
    r.set(data::ST_BIAS, static_cast<float>(*bias));
    done = tick + " now has an option bias of " + std::to_string(*bias);
  }
  r.put(stocks, *issue);
  d_.say(done + ".", 2);
  log("Editor: " + done);
}

std::optional<float> Game::ask_price(const std::string& prompt) {
  return ask_until<float>(
      d_, prompt, "Please give a price from 0.125 to " + plain_number(kMaxPrice) + ".", quotable);
}

void Game::edit_cash() {
  std::string name = upper(trim_blanks(d_.ask_text("Trader's name? ", 25)));
  if (name.empty()) return;
  RecordChannel& traders = lib_.channels()[data::kTraders];
  traders.get(1);
  float last = traders.num(data::TR_COUNT);
  float found = 0.0f;
  for (float r = 2.0f; r <= last && found == 0.0f; r = r + 1.0f) {
    traders.get(r);
    if (upper(trim_blanks(traders.text(data::TR_NAME))) == name) found = r;
  }
  if (found == 0.0f) {
    refuse("There is no trader named \"" + name + "\".");
    reload_trader();
    return;
  }
  auto cash = ask_until<float>(d_, "New cash balance? ",
                               "Please give an amount from -1000000000 to 1000000000.",
                               [](const std::string& word) -> std::optional<float> {
                                 auto v = number_of(word);
                                 if (v && std::fabs(*v) <= kMaxMoney) return v;
                                 return std::nullopt;
                               });
  if (!cash) {
    reload_trader();
    return;
  }
  traders.get(found);
  StagedRecord r(traders);
  const float before = r.num(data::TR_CASH);
  r.set(data::TR_CASH, *cash);
  r.set(data::TR_NETWORTH, r.num(data::TR_NETWORTH) + (*cash - before));
  const std::string who = trim_blanks(traders.text(data::TR_NAME));
  r.put(traders, found);
  reload_trader();
  d_.say("The cash of " + who + " is now $" + money_text(*cash) + ".", 2);
  log("Editor: cash " + money_text(*cash) + ": " + who);
}

void Game::add_issue() {
  std::string ticker = d_.ask("Ticker symbol of the new issue (3 letters)? ");
  if (ticker.empty()) return;
  bool letters = ticker.size() == 3 && std::all_of(ticker.begin(), ticker.end(),
                                                   [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!letters) {
    refuse("A ticker symbol is three letters, A to Z.");
    return;
  }
  if (find_issue(ticker)) {
    refuse("The symbol " + ticker + " is taken already.");
    return;
  }
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  if (static_cast<float>(stocks.records() + 1) > data::kMaxRecord) {
    refuse("The exchange has no room for another issue.");
    return;
  }
  std::string name =
      trim_blanks(d_.ask_text("Name of the issue (up to 28 characters)? ", kIssueNameWidth));
  if (name.empty()) return;
  auto price = ask_price("Price of " + ticker + "? ");
  if (!price) return;
  // Counted after the questions: another node may have listed an issue meanwhile.
  if (find_issue(ticker)) {
    refuse("The symbol " + ticker + " is taken already.");
    return;
  }
  const float record = static_cast<float>(stocks.records() + 1);
  if (record > data::kMaxRecord) {
    refuse("The exchange has no room for another issue.");
    return;
  }
  stocks.buffer().assign(stocks.record_length(), 0);
  StagedRecord r(stocks);
  r.set(data::ST_NAME, ticker + " " + name);
  r.set(data::ST_OUTSTANDING, 0.0f);
  r.set(data::ST_HIGH, *price);
  r.set(data::ST_LOW, *price);
  r.set(data::ST_PRICE, *price);
  r.set(data::ST_BIAS, 0.0f);
  for (int slot = 1; slot <= static_cast<int>(data::kHistorySlots); ++slot)
    r.set(data::ST_HIST(slot), *price);
  r.put(stocks, record);
  d_.say(ticker + " " + name + " is listed at $" + plain_number(*price) + ".", 2);
  log("Editor: listed " + ticker + " at " + plain_number(*price));
}

void Game::switch_log() {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(1);
  const bool on = stocks.num(data::ST_SYSLOG) != 0.0f;
  // The switch itself is logged: before the log goes off, after it comes on.
  if (on) log("Editor: system log switched off");
  stocks.get(1);
  StagedRecord header(stocks);
  header.set(data::ST_SYSLOG, on ? 0.0f : 1.0f);
  header.put(stocks, 1.0f);
  if (!on) log("Editor: system log switched on");
  d_.say(on ? "The system log is now off." : "The system log is now on.", 2);
}

void Game::read_log() {
  MessageFile file(lib_.channels(), data::kLogFile, data::kLogLength);
  RecordChannel& log_file = *file;
  log_file.get(1);
  if (std::min(static_cast<long>(log_file.num(data::SM_COUNT)), log_file.records()) < 2) {
    line("The system log is empty.", 1);
    return;
  }
  const Paging paging(lib_, d_);
  line("The system log:", 4);
  for_each_log_line(log_file, [&](const std::string& text) { line(text); });
  line("");
}

}  // namespace bv::host
