#include "host/market/daily.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bvsubs/data/layout.h"
#include "bvsubs/market/news.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "bvsubs/trading/commission.h"
#include "host/line/text.h"
#include "host/market/history_slots.h"
#include "host/market/option_valuation.h"
#include "host/market/system_log.h"
#include "platform/files.h"

namespace bv::host {

using data::RecordChannel;
using trading::StagedRecord;

namespace {

constexpr std::size_t kSlots = data::kHistorySlots;
constexpr std::size_t kCompanyItemsPerDay = 3;
constexpr float kDailyWalk = 0.015f;       // the random walk moves a price up to 1.5 % a day
constexpr float kCompanyEffect = 0.005f;   // per effect point of company news on its issue
constexpr float kEconomyEffect = 0.0025f;  // per effect point of economy news on every issue
constexpr float kLastSeriesDays = 120.0f;  // no series on offer lies further ahead
constexpr int kBiasDays = 5;

// The count field of a counted file's header record; never below 1.
float header_count(RecordChannel& c, const data::Field& count) {
  c.get(1);
  return std::max(1.0f, c.num(count));
}

// The shared fields a caller of these routines keeps: put back however they end.
class Keep {
 public:
  explicit Keep(State& s)
      : s_(s),
        trader_(s.TRADER_REC),
        issue_(s.ISSUE_REC),
        qty_(s.TRADE_QTY),
        price_(s.SHARE_PRICE),
        text_(s.OUT_TEXT) {}
  ~Keep() {
    s_.TRADER_REC = trader_;
    s_.ISSUE_REC = issue_;
    s_.TRADE_QTY = qty_;
    s_.SHARE_PRICE = price_;
    s_.OUT_TEXT = text_;
  }
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;

 private:
  State& s_;
  float trader_, issue_, qty_, price_;
  std::string text_;
};

void send_message(Library& lib, float trader, const std::string& text) {
  State& s = lib.state();
  float caller = s.TRADER_REC;
  std::string pending = s.OUT_TEXT;
  s.TRADER_REC = trader;
  s.OUT_TEXT = text.substr(0, 74);
  try {
    lib.PMES();
  } catch (const data::FieldError&) {
    // A full message file takes no more messages; the update itself goes on.
    std::fprintf(stderr, "brimvale: the broker message file is full; not sent: %s\n",
                 s.OUT_TEXT.c_str());
  }
  s.TRADER_REC = caller;
  s.OUT_TEXT = pending;
}

// ODAY for the expiry months of a whole file of positions. The calendar reads the
// clock's date at every call, and the positions of one scan are valued on one day:
// each month is worked out once and its results (DAYS_LEFT, RND_LIMIT, all that
// ODAY sets) are set again for every later position of that month.
class ExpiryDays {
 public:
  explicit ExpiryDays(Library& lib) : lib_(lib) {}

  // As lib.ODAY() for s.EXPIRY_MONTH.
  void oday() {
    State& s = lib_.state();
    const float month = s.EXPIRY_MONTH;
    const bool listed =
        month >= 1.0f && month <= 12.0f && static_cast<float>(static_cast<int>(month)) == month;
    if (!listed) {
      lib_.ODAY();  // a stray month number: as it comes
      return;
    }
    Known& k = known_[static_cast<std::size_t>(month)];
    if (!k.set) {
      lib_.ODAY();
      k = {true, s.DAYS_LEFT, s.RND_LIMIT};
      return;
    }
    s.DAYS_LEFT = k.days_left;
    s.RND_LIMIT = k.year;
  }

 private:
  struct Known {
    bool set = false;
    float days_left = 0, year = 0;
  };
  Library& lib_;
  Known known_[13];
};

// CALP and PUTP for a whole file of positions. Their value depends on the issue's
// price and bias, the days left (one value a month, ExpiryDays), the strike and the
// kind only: each series is valued once and its price looked up for every later
// position in it. A series is known by the bytes of its issue, month, strike and kind
// fields (all 2 bytes: one 64-bit key), in a small open-addressed table.
class SeriesValues {
 public:
  // Room from the start for a quarter of the positions as series (a file holds far
  // fewer series than positions as a rule), so that a big file's table is not made
  // again and again as it fills.
  explicit SeriesValues(float positions) {
    const auto wanted = static_cast<std::size_t>(std::clamp(positions, 0.0f, 1048576.0f)) / 4;
    std::size_t slots = 1024;
    int shift = 64 - 10;
    while (slots < wanted) {
      slots *= 2;
      --shift;
    }
    keys_.assign(slots, kFree);
    prices_.assign(slots, 0.0f);
    mask_ = slots - 1;
    shift_ = shift;
  }

  // The issue, month, strike and kind fields' bytes as one number.
  static std::uint64_t key_of(const data::RecordBytes& o) {
    static_assert(data::OP_STRIKE.offset == data::OP_EXPIRY.offset + 2 &&
                  data::OP_KIND.offset == data::OP_EXPIRY.offset + 4 && data::OP_KIND.width == 2 &&
                  data::OP_ISSUE.width == 2);
    static_assert(data::OP_EXPIRY.offset + 8 <= data::kOptionLength);
    // One 8-byte load (a load of bytes just stored in pieces would stall), the two
    // bytes behind the kind dropped.
    std::uint64_t bytes;
    std::memcpy(&bytes, o.data() + data::OP_EXPIRY.offset, 8);
    const auto issue = static_cast<std::uint16_t>(o.whole(data::OP_ISSUE));
    return static_cast<std::uint64_t>(issue) | (bytes & 0xFFFF'FFFF'FFFFull) << 16;
  }

  // The price kept for the series, if it has been valued.
  const float* find(std::uint64_t key) const {
    for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == kFree) return nullptr;
      if (keys_[i] == key) return &prices_[i];
    }
  }
  // key is a listed series' (month 1 to 12): never kFree, whose month bytes are -1.
  void keep(std::uint64_t key, float price) {
    // At most a quarter full: nearly every lookup finds its key at the first probe.
    if ((count_ + 1) * 4 > keys_.size()) grow();
    std::size_t i = slot(key);
    while (keys_[i] != kFree) i = (i + 1) & mask_;
    keys_[i] = key;
    prices_[i] = price;
    ++count_;
  }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};
  std::size_t slot(std::uint64_t key) const {
    key ^= key >> 29;  // every field's bits reach the top bits the slot is taken from
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<float> prices = std::move(prices_);
    keys_.assign(keys.size() * 2, kFree);
    prices_.assign(keys_.size(), 0.0f);
    mask_ = keys_.size() - 1;
    --shift_;
    count_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kFree) keep(keys[i], prices[i]);
  }
  // The keys and their prices apart: a lookup's probes touch the keys only.
  std::vector<std::uint64_t> keys_;
  std::vector<float> prices_;
  std::size_t mask_ = 0;
  int shift_ = 0;  // 2^(64 - shift_) slots
  std::size_t count_ = 0;
};

// One issue as the update works on it; hist[i] is slot i + 1.
struct Issue {
  float record = 0;
  std::string ticker;
  std::string name;
  float price = 0;
  std::array<float, kSlots> hist{};
  // A stored price out of the trading rules' range: the issue is neither moved nor
  // written, so a damaged value is never turned into a price that looks sound.
  bool damaged = false;
};

std::vector<Issue> load_issues(RecordChannel& stocks) {
  std::vector<Issue> issues;
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    Issue i;
    i.record = static_cast<float>(r);
    std::string name = stocks.text(data::ST_NAME);
    i.ticker = trading::ticker_of(stocks);
    i.name = trim_blanks(name.substr(4));
    i.price = stocks.num(data::ST_PRICE);
    i.damaged = !price_in_range(i.price);
    for (std::size_t k = 0; k < kSlots; ++k)
      i.hist[k] = stocks.num(data::ST_HIST(static_cast<int>(k + 1)));
    issues.push_back(std::move(i));
  }
  return issues;
}

// Whole eighths, never below one eighth nor above the exchange's highest price.
float to_eighths(float v) {
  float e = std::floor(v * 8.0f + 0.5f) / 8.0f;
  return std::clamp(e, 0.125f, kMaxPrice);
}

// A uniform pick of 0..n-1.
std::size_t pick(platform::RandomSource& random, std::size_t n) {
  float r = random.next();
  auto k = static_cast<std::size_t>(std::floor(r * static_cast<float>(n)));
  return std::min(k, n - 1);
}

// One market day: the news, then every price moved and written into the next slot.
//
// The items come from the library's news tables but are picked with the update's
// own generator: XRND (behind DAILY and GNEWS) reseeds from the clock at every draw,
// so the dozens of draws an update makes within one tick of the clock would all
// come out alike.
void move_one_day(std::vector<Issue>& issues, int& index, platform::RandomSource& random,
                  std::vector<NewsLine>& news) {
  news.clear();
  const auto company = market::News::company_news();
  const auto economy = market::News::economy_news();
  std::vector<float> effect(issues.size(), 0.0f);
  std::vector<std::size_t> order(issues.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::size_t items = std::min(kCompanyItemsPerDay, issues.size());
  for (std::size_t i = 0; i < items; ++i) {
    std::size_t j = i + pick(random, order.size() - i);
    std::swap(order[i], order[j]);
    const market::NewsItem& item = company[pick(random, company.size())];
    const Issue& issue = issues[order[i]];
    effect[order[i]] = item.effect;
    news.push_back({true, issue.ticker, issue.name + trim_trailing_blanks(item.text)});
  }
  const market::NewsItem& general = economy[pick(random, economy.size())];
  news.push_back({false, "", trim_trailing_blanks(general.text)});

  index = index % static_cast<int>(kSlots) + 1;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    float walk = (random.next() * 2.0f - 1.0f) * kDailyWalk;
    float change = walk + effect[i] * kCompanyEffect + general.effect * kEconomyEffect;
    if (issues[i].damaged) continue;
    float moved = to_eighths(issues[i].price * (1.0f + change));
    issues[i].price = moved;
    issues[i].hist[static_cast<std::size_t>(index - 1)] = moved;
  }
}

// The option bias from the last five days: the change in eighths over four, whole,
// within -8..8. A slot never filled (0) gives no bias.
float bias_of(const Issue& issue, int index) {
  int back = ((index - 1 - kBiasDays) % static_cast<int>(kSlots) + static_cast<int>(kSlots)) %
             static_cast<int>(kSlots);
  float then = issue.hist[static_cast<std::size_t>(back)];
  if (then <= 0.0f) return 0.0f;
  float eighths = (issue.price - then) * 8.0f;
  return std::clamp(std::floor(eighths / 4.0f + 0.5f), -kMaxBias, kMaxBias);
}

void write_news(Library& lib, const std::vector<NewsLine>& news) {
  std::string text;
  for (const NewsLine& n : news)
    text +=
        std::string(n.company ? "C|" : "E|") + (n.company ? n.ticker : "") + "|" + n.text + "\n";
  lib.channels().files().write_file(kNewsFile, text);
}

int margin_calls(Library& lib) {
  int calls = 0;
  // Only the calls write the message file here: each one's search for a free record
  // goes on from the last.
  messages::PostingRun run(lib.messages());
  std::string names;
  const std::vector<TraderWorth> table = value_trader_worths(lib, &names);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TraderWorth& t = table[i];
    float positions = t.long_value + t.short_value;
    if (positions <= 0.0f || t.networth >= positions * kMaintenanceMargin) continue;
    send_message(lib, t.record,
                 "Margin call: your net worth $" + money_text(t.networth) +
                     " is under 30% of your positions.");
    const std::string_view name =
        std::string_view(names).substr(i * data::TR_NAME.width, data::TR_NAME.width);
    log_line(lib, "Margin call: " + trim_blanks(name));
    ++calls;
  }
  return calls;
}

}  // namespace

std::vector<NewsLine> read_news(Library& lib) {
  std::vector<NewsLine> news;
  auto lines = lib.channels().files().read_lines(kNewsFile);
  if (!lines) return news;
  for (const std::string& line : *lines) {
    std::size_t a = line.find('|');
    std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos || a != 1 || (line[0] != 'C' && line[0] != 'E')) continue;
    news.push_back({line[0] == 'C', line.substr(2, b - 2), trim_blanks(line.substr(b + 1))});
  }
  return news;
}

std::vector<TraderWorth> value_trader_worths(Library& lib, std::string* names) {
  State& s = lib.state();
  Keep keep(s);
  data::Channels& ch = lib.channels();
  RecordChannel& traders = ch[data::kTraders];
  RecordChannel& owners = ch[data::kOwners];
  RecordChannel& stocks = ch[data::kStocks];
  RecordChannel& options = ch[data::kOptions];

  // Each file is read once, record by record in order; the holdings and the options
  // are looked at where they lie (RecordChannel::scan), each buffer left on the last
  // record of its file.
  const float last_trader = header_count(traders, data::TR_COUNT);
  std::vector<TraderWorth> table;
  table.reserve(static_cast<std::size_t>(data::last_record(last_trader)));
  // The names go straight into their places, a field's width each.
  constexpr std::size_t kName = data::TR_NAME.width;
  char* name = nullptr;
  if (names != nullptr) {
    names->resize(table.capacity() * kName);
    name = names->data();
  }
  float record = 2.0f;
  traders.scan(
      2, data::last_record(last_trader),
      [&](const data::RecordBytes& r) {
        TraderWorth& t = table.emplace_back();
        t.record = record;
        record = record + 1.0f;
        if (name != nullptr) {
          std::memcpy(name, r.data() + data::TR_NAME.offset, kName);
          name += kName;
        }
        t.cash = r.num(data::TR_CASH);
        t.joined = r.num(data::TR_AUX1);
        return false;
      },
      [](long) { return false; });
  if (names != nullptr) names->resize(table.size() * kName);
  // The sums are kept apart from the table and from each other, small enough to stay
  // in the processor's cache while the positions come in trader order no more.
  std::vector<float> long_sum(table.size(), 0.0f), short_sum(table.size(), 0.0f),
      option_sum(table.size(), 0.0f);
  // Prices and biases of every issue, read once; an issue number outside the file
  // values at 0.
  const long last_issue = stocks.records();
  std::vector<float> price(static_cast<std::size_t>(std::max(last_issue, 1L)) + 1, 0.0f);
  std::vector<float> bias(price.size(), 0.0f);
  for (long r = 2; r <= last_issue; ++r) {
    stocks.get(static_cast<float>(r));
    price[static_cast<std::size_t>(r)] = stocks.num(data::ST_PRICE);
    bias[static_cast<std::size_t>(r)] = stocks.num(data::ST_BIAS);
  }
  auto index_of = [&](float issue) -> std::size_t {
    if (issue < 2.0f || issue > static_cast<float>(last_issue)) return 0;
    return static_cast<std::size_t>(issue);
  };

  // Owner fields hold whole numbers: a position counts when its owner is a trader.
  const int last_owner = static_cast<int>(std::min(last_trader, data::kMaxRecord));
  const float last_holding = header_count(owners, data::OW_TRADER);
  owners.scan(
      2, data::last_record(last_holding),
      [&](const data::RecordBytes& h) {
        const int owner = h.whole(data::OW_TRADER);
        if (owner < 2 || owner > last_owner) return false;
        const std::size_t t = static_cast<std::size_t>(owner) - 2;
        const float shares = static_cast<float>(h.whole(data::OW_SHARES));
        const int issue = h.whole(data::OW_ISSUE);
        const float p =
            price[issue >= 2 && issue <= last_issue ? static_cast<std::size_t>(issue) : 0];
        // Both sums worked out and the one that changes kept: the sign of a holding
        // is no branch the processor can guess.
        const float short_value = short_sum[t] + -shares * p * trading::kPurchaseFactor;
        const float long_value = long_sum[t] + shares * p * trading::kSaleFactor;
        short_sum[t] = shares < 0.0f ? short_value : short_sum[t];
        long_sum[t] = shares > 0.0f ? long_value : long_sum[t];
        return false;
      },
      [](long) { return false; });

  const float last_option = header_count(options, data::OP_TRADER);
  ExpiryDays days(lib);
  SeriesValues values(last_option);
  // Values a series the way a lone CALP or PUTP call would, leaving the shared fields
  // as that call leaves them.
  struct Series {
    int issue, month, strike;
    bool call;
  };
  auto value_series = [&](const Series& o) {
    const std::size_t issue = index_of(static_cast<float>(o.issue));
    return host::value_series(lib,
                              {price[issue], static_cast<float>(o.strike), bias[issue],
                               static_cast<float>(o.month), o.call},
                              [&days] { days.oday(); });
  };
  auto series_of = [](const data::RecordBytes& o) {
    return Series{o.whole(data::OP_ISSUE), o.whole(data::OP_EXPIRY), o.whole(data::OP_STRIKE),
                  o.text(data::OP_KIND) == "CA"};
  };
  // A series met for the first time, out of the way of the lookups. A stray month or
  // strike is valued as it comes, every time.
  auto value_new_series = [&](const data::RecordBytes& o, std::uint64_t key)
      __attribute__((noinline)) {
    const Series series = series_of(o);
    const float option_price = value_series(series);
    if (series.month >= 1 && series.month <= 12 && series.strike >= 0)
      values.keep(key, option_price);
    return option_price;
  };
  // The last position valued, kept as its bytes: its series is valued again at the end.
  std::array<std::uint8_t, data::kOptionLength> last_held{};
  bool held_any = false;
  options.scan(
      2, data::last_record(last_option),
      [&](const data::RecordBytes& o) {
        const int owner = o.whole(data::OP_TRADER);
        const int count = o.whole(data::OP_COUNT);
        if (owner < 2 || owner > last_owner || count <= 0) return false;
        std::memcpy(last_held.data(), o.data(), last_held.size());
        held_any = true;
        const std::uint64_t key = SeriesValues::key_of(o);
        float option_price;
        if (const float* known = values.find(key))
          option_price = *known;
        else
          option_price = value_new_series(o, key);
        const std::size_t t = static_cast<std::size_t>(owner) - 2;
        option_sum[t] =
            option_sum[t] + static_cast<float>(count) * option_price * trading::kSaleFactor;
        return false;
      },
      [](long) { return false; });
  // The shared fields as valuing the positions one by one would have left them.
  if (held_any) value_series(series_of(data::RecordBytes(last_held.data())));

  for (std::size_t i = 0; i < table.size(); ++i) {
    TraderWorth& t = table[i];
    t.long_value = long_sum[i];
    t.short_value = short_sum[i];
    t.options_value = option_sum[i];
    t.networth = t.cash + t.long_value - t.short_value + t.options_value;
  }
  return table;
}

std::vector<TraderValue> value_traders(Library& lib) {
  std::string names;
  const std::vector<TraderWorth> worths = value_trader_worths(lib, &names);
  std::vector<TraderValue> table(worths.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    static_cast<TraderWorth&>(table[i]) = worths[i];
    table[i].name =
        trim_blanks(std::string_view(names).substr(i * data::TR_NAME.width, data::TR_NAME.width));
  }
  return table;
}

int settle_expired_options(Library& lib, float trader) {
  State& s = lib.state();
  Keep keep(s);
  data::Channels& ch = lib.channels();
  RecordChannel& traders = ch[data::kTraders];
  RecordChannel& stocks = ch[data::kStocks];
  RecordChannel& options = ch[data::kOptions];
  const float last_trader = header_count(traders, data::TR_COUNT);
  const float last_issue = static_cast<float>(stocks.records());
  const float last_option = header_count(options, data::OP_TRADER);

  int settled = 0;
  ExpiryDays days(lib);
  // Every position is read in turn; the scan looks at the records in place and takes
  // the held ones of the trader (or of everyone) whose series has expired.
  auto due = [&](const data::RecordBytes& r) {
    const float owner = r.num(data::OP_TRADER);
    if (owner < 2.0f || owner > last_trader || r.num(data::OP_COUNT) <= 0.0f ||
        (trader != 0.0f && owner != trader))
      return false;
    s.EXPIRY_MONTH = r.num(data::OP_EXPIRY);
    days.oday();
    return !(s.DAYS_LEFT > 0.0f && s.DAYS_LEFT <= kLastSeriesDays);
  };
  options.scan(2, data::last_record(last_option), due, [&](long record) {
    const float n = static_cast<float>(record);
    const float owner = options.num(data::OP_TRADER);
    const float count = options.num(data::OP_COUNT);
    const float month = options.num(data::OP_EXPIRY);

    const float strike = options.num(data::OP_STRIKE);
    const bool call = options.text(data::OP_KIND) == "CA";
    const float issue = options.num(data::OP_ISSUE);
    StagedRecord position(options);
    position.set(data::OP_COUNT, 0.0f);
    position.set(data::OP_TRADER, 0.0f);  // freed: OPT0 takes it before the file grows

    float price = 0.0f;
    std::string ticker = "???";
    if (issue >= 2.0f && issue <= last_issue) {
      stocks.get(issue);
      price = stocks.num(data::ST_PRICE);
      ticker = trading::ticker_of(stocks);
    }
    const float value = call ? std::max(0.0f, price - strike) : std::max(0.0f, strike - price);
    const float credit = count * value;
    traders.get(owner);
    StagedRecord account(traders);
    account.set(data::TR_CASH, traders.num(data::TR_CASH) + credit);
    const std::string name = trim_blanks(traders.text(data::TR_NAME));

    position.put(options, n);
    account.put(traders, owner);
    ++settled;

    std::string series = plain_number(count) + " " + ticker + " " +
                         data::month_name(static_cast<int>(month)) + " " + plain_number(strike);
    std::string outcome = value > 0.0f ? " expired at $" + plain_number(value) + ": $" +
                                             money_text(credit) + " credited to your cash."
                                       : " expired worthless.";
    send_message(lib, owner, "Your " + series + (call ? " calls" : " puts") + outcome);
    log_line(lib,
             "Expiry " + series + (call ? " CA $" : " PU $") + money_text(credit) + ": " + name);
    return false;
  });
  return settled;
}

MarketDay market_day(Library& lib) {
  State& s = lib.state();
  RecordChannel& stocks = lib.channels()[data::kStocks];
  MarketDay day;
  lib.XDAY();
  day.today = s.DAY_NUMBER;
  stocks.get(1);
  day.last = stocks.num(data::ST_LAST_UPDATE);
  // Before its first update a market is judged against the last day of its base year.
  const float since = day.last != 0.0f ? day.last : kMaxDaysAhead;
  const std::string today = "today's date gives market day " + plain_number(day.today) + ", ";
  const std::string last = day.last != 0.0f
                               ? "the last daily update (day " + plain_number(day.last) + ")"
                               : "the market's base year";
  if (!(day.today >= 1.0f) || (day.last != 0.0f && day.today < day.last))
    day.fault = today + "before " + last;
  else if (!(day.today - since <= kMaxDaysAhead))
    day.fault = today + "more than a year after " + last;
  if (!day.fault.empty()) day.fault += "; the clock is wrong";
  return day;
}

DailyReport run_daily_update(Library& lib, platform::RandomSource& random) {
  State& s = lib.state();
  Keep keep(s);
  RecordChannel& stocks = lib.channels()[data::kStocks];
  DailyReport report;
  const MarketDay day = market_day(lib);
  report.today = day.today;
  if (!day.fault.empty()) {
    // Nothing is moved or stored on a day the clock cannot be right about.
    report.clock_fault = day.fault;
    log_line(lib, "Clock fault: market day " + plain_number(day.today) + ", last update " +
                      plain_number(day.last));
    return report;
  }

  stocks.get(1);
  const float last = day.last;
  if (last != 0.0f && report.today <= last) return report;
  report.ran = true;

  if (last == 0.0f) {
    // A market never updated: today is its first day, its prices stand.
    StagedRecord header(stocks);
    header.set(data::ST_LAST_UPDATE, report.today);
    header.put(stocks, 1.0f);
    s.HDR_B = report.today;
    log_line(lib, "Daily update: market day " + plain_number(report.today) + " recorded");
  } else {
    float hist_index = stocks.num(data::ST_HIST_INDEX);
    int index = today_slot(hist_index);
    report.days_moved =
        static_cast<int>(std::min(report.today - last, static_cast<float>(kMaxCatchUpDays)));
    std::vector<Issue> issues = load_issues(stocks);
    for (int d = 0; d < report.days_moved; ++d) move_one_day(issues, index, random, report.news);

    // Every record staged (and every value checked) before the first write.
    std::vector<StagedRecord> staged;
    for (const Issue& issue : issues) {
      if (issue.damaged) continue;
      stocks.get(issue.record);
      StagedRecord r(stocks);
      float high = issue.price, low = issue.price;
      for (std::size_t k = 0; k < kSlots; ++k) {
        r.set(data::ST_HIST(static_cast<int>(k + 1)), issue.hist[k]);
        if (issue.hist[k] <= 0.0f) continue;
        high = std::max(high, issue.hist[k]);
        low = std::min(low, issue.hist[k]);
      }
      r.set(data::ST_PRICE, issue.price);
      r.set(data::ST_HIGH, high);
      r.set(data::ST_LOW, low);
      r.set(data::ST_BIAS, bias_of(issue, index));
      staged.push_back(std::move(r));
    }
    stocks.get(1);
    StagedRecord header(stocks);
    header.set(data::ST_HIST_INDEX, static_cast<float>(index));
    header.set(data::ST_LAST_UPDATE, report.today);

    std::size_t next = 0;
    for (const Issue& issue : issues)
      if (!issue.damaged) staged[next++].put(stocks, issue.record);
    header.put(stocks, 1.0f);
    s.HIST_INDEX = static_cast<float>(index);
    s.HDR_B = report.today;
    if (!report.news.empty()) write_news(lib, report.news);
    log_line(lib, "Daily update: market day " + plain_number(report.today) + ", " +
                      std::to_string(report.days_moved) + " day(s) of moves");
    for (const Issue& issue : issues)
      if (issue.damaged)
        log_line(lib, "Daily update: " + issue.ticker + " not moved, price out of range");
  }

  report.settled = settle_expired_options(lib, 0.0f);
  report.margin_calls = margin_calls(lib);
  return report;
}

}  // namespace bv::host
