#include "host/market/daily.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bvsubs/data/layout.h"
#include "bvsubs/market/news.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "bvsubs/trading/commission.h"
#include "host/line/text.h"
#include "host/market/file_pass.h"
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

void send_message(Library& lib, float trader, const std::string& text) {
  State& s = lib.state();
  float caller = s.TRADER_REC;
  std::string pending = s.OUT_TEXT;
  s.TRADER_REC = trader;
  s.OUT_TEXT.assign(text, 0, 74);  // in the room OUT_TEXT has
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

// One issue as the update works on it; hist[i] is slot i + 1.
struct Issue {
  float record = 0;
  std::string ticker;
  float price = 0;
  std::array<float, kSlots> hist{};
  // A stored price out of the trading rules' range: the issue is neither moved nor
  // written, so a damaged value is never turned into a price that looks sound.
  bool damaged = false;
  std::uint64_t moved = 0;  // bit i: slot i + 1 given a new price
  // The record as read, and once staged as it is to be written.
  std::array<std::uint8_t, data::kStockLength> bytes{};
};
static_assert(kSlots <= 64, "a bit for each history slot");

// The issuer's name: ST_NAME behind the ticker and its blank, trimmed.
std::string issuer_of(const Issue& issue) {
  const auto* name = reinterpret_cast<const char*>(issue.bytes.data() + data::ST_NAME.offset);
  return trim_blanks(std::string_view(name, data::ST_NAME.width).substr(4));
}

// The history slots' fields, slot k + 1 at k.
const std::array<data::Field, kSlots>& history_fields() {
  static const std::array<data::Field, kSlots> fields = [] {
    std::array<data::Field, kSlots> f{};
    for (std::size_t k = 0; k < kSlots; ++k) f[k] = data::ST_HIST(static_cast<int>(k + 1));
    return f;
  }();
  return fields;
}

// Whether a single field set to the value read from it gets back the bytes it holds:
// every stored single does but those whose exponent byte is 1 or 2 (read as IEEE
// denormals, which may lose a bit) or 0 with stray bytes behind it (read as 0).
bool stores_as_read(const std::uint8_t* single) {
  return single[3] > 2 || (single[0] | single[1] | single[2]) == 0;
}

// Each issue record read once: what the update works on, and its bytes to stage.
std::vector<Issue> load_issues(RecordChannel& stocks) {
  const std::array<data::Field, kSlots>& slots = history_fields();
  std::vector<Issue> issues;
  long last = stocks.records();
  issues.reserve(static_cast<std::size_t>(std::max(last - 1, 0L)));
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    Issue& i = issues.emplace_back();
    i.price = stocks.num(data::ST_PRICE);  // a record of the issue layout's length
    const std::uint8_t* stored = stocks.buffer().data();
    std::memcpy(i.bytes.data(), stored, i.bytes.size());
    const data::RecordBytes record(stored);
    i.record = static_cast<float>(r);
    i.ticker = trading::ticker_of(stocks);
    i.damaged = !price_in_range(i.price);
    for (std::size_t k = 0; k < kSlots; ++k) i.hist[k] = record.num(slots[k]);
  }
  return issues;
}

// The highest and the lowest of the price and the prices in the history (a slot
// never filled, 0, left out).
std::pair<float, float> high_and_low(const Issue& issue) {
  float high = issue.price, low = issue.price;
  for (const float h : issue.hist) {
    if (h <= 0.0f) continue;
    high = std::max(high, h);
    low = std::min(low, h);
  }
  return {high, low};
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
    news.push_back({true, issue.ticker, issuer_of(issue) + trim_trailing_blanks(item.text)});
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
    issues[i].moved |= std::uint64_t{1} << (index - 1);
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

// The news file keeps the news of the day that stands beside that of the day an update
// is about to commit, each behind a line "D|<market day>|". The update writes the file
// whole and flushes its directory before its own commit, and a reader takes the news
// of the day the header names: an update that never commits (killed, failed, cut off
// by a power cut) leaves the news of the day that stands, and a committed one the
// news of its own day. A file without day lines is the news of whatever day stands.
std::string news_text(const std::vector<NewsLine>& news, float day) {
  std::string text = "D|" + plain_number(day) + "|\n";
  for (const NewsLine& n : news)
    text +=
        std::string(n.company ? "C|" : "E|") + (n.company ? n.ticker : "") + "|" + n.text + "\n";
  return text;
}

void write_news(Library& lib, const std::vector<NewsLine>& standing, float standing_day,
                const std::vector<NewsLine>& news, float day) {
  write_news_file(lib, news_text(standing, standing_day) + news_text(news, day));
}

}  // namespace

void write_news_file(Library& lib, const std::string& text) {
  platform::FileSystem& files = lib.channels().files();
  files.write_file(kNewsFile, text);
  files.sync_directory();  // the renamed file stays in place through a power cut
}

std::vector<NewsLine> read_news(Library& lib) {
  std::vector<NewsLine> undated, dated;
  auto lines = lib.channels().files().read_lines(kNewsFile);
  if (!lines) return undated;
  std::string today;
  {
    data::Channels& ch = lib.channels();
    const data::KeptBuffers kept(ch);
    ch[data::kStocks].get(1);
    today = plain_number(ch[data::kStocks].num(data::ST_LAST_UPDATE));
  }
  bool has_days = false, of_today = false;
  for (const std::string& line : *lines) {
    std::size_t a = line.find('|');
    std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos || a != 1) continue;
    if (line[0] == 'D') {
      has_days = true;
      of_today = line.substr(2, b - 2) == today;
      continue;
    }
    if (line[0] != 'C' && line[0] != 'E') continue;
    NewsLine item{line[0] == 'C', line.substr(2, b - 2), trim_blanks(line.substr(b + 1))};
    if (!has_days)
      undated.push_back(std::move(item));
    else if (of_today)
      dated.push_back(std::move(item));
  }
  return has_days ? dated : undated;
}

float days_since_expiry(float month, float days_left, float expiry_year) {
  if (days_left <= 0.0f) return -days_left;
  // A year before the 15th ODAY found: 366 days when that year holds a 29 February.
  const float leap_between = month > 2.0f ? expiry_year : expiry_year - 1.0f;
  const float year = data::is_leap_year(leap_between) ? 366.0f : 365.0f;
  return year - days_left;
}

float price_on_day(const RecordChannel& stocks, float day, float last, int index) {
  const float latest = stocks.num(data::ST_PRICE);
  if (last == 0.0f || !(day < last)) return latest;
  const float back = last - day;
  if (!(back < static_cast<float>(kSlots))) return latest;
  for (int k = static_cast<int>(back); k < static_cast<int>(kSlots); ++k) {
    const float recorded = stocks.num(data::ST_HIST(slot_days_before(index, k)));
    if (recorded > 0.0f) return recorded;
  }
  return latest;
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
  // The day each expired series is settled at is found back from today along the
  // history, whose last slot is the day of the last update.
  stocks.get(1);
  const float last_update = stocks.num(data::ST_LAST_UPDATE);
  const int today_index = today_slot(stocks.num(data::ST_HIST_INDEX));
  lib.XDAY();
  const float today = s.DAY_NUMBER;

  int settled = 0;
  // Only the settlement's messages write the message file here: each one's search for
  // a free record goes on from the last.
  messages::PostingRun run(lib.messages());
  ExpiryDays days(lib);
  // Every position is read in turn; the scan looks at the records in place and takes
  // the held ones of the trader (or of everyone) whose series has expired. The owner,
  // count and month fields hold whole numbers, and are tested as such. The fields
  // ODAY sets are set only for a position taken, and once the scan ends, as testing
  // the positions one by one leaves them: pending names the listed month of the last
  // position tested while its fields are still to be set.
  const int last_owner = static_cast<int>(last_trader);
  const bool everyone = trader == 0.0f;
  const int only = data::whole_key(trader);
  // The owners taken, lowest to lowest + span, tested as one unsigned comparison: 2 to
  // the last trader, or the one trader asked for; none (a number no owner field
  // holds) when there is no such trader.
  int lowest = everyone ? 2 : only;
  int highest = everyone ? last_owner : only;
  if (lowest < 2 || highest > last_owner || lowest > highest) lowest = highest = 1 << 20;
  const auto span = static_cast<unsigned>(highest - lowest);
  int pending = 0;
  // By listed month, 1 if expired, -1 not known yet; 0, standing for every stray
  // month, stays -1.
  std::array<signed char, 13> expired;
  expired.fill(-1);
  // A month not known yet, or a stray one (worked out as it comes, every time).
  auto work_out = [&](int month) {
    if (month < 1 || month > 12) {
      pending = 0;
      s.EXPIRY_MONTH = static_cast<float>(month);
      days.oday();
      return !(s.DAYS_LEFT > 0.0f && s.DAYS_LEFT <= kLastSeriesDays);
    }
    pending = month;
    const float left = days.days_left(month);
    const bool gone = !(left > 0.0f && left <= kLastSeriesDays);
    expired[static_cast<std::size_t>(month)] = gone ? 1 : 0;
    return gone;
  };
  auto due = [&expired, &pending, &work_out, lowest, span](const data::RecordBytes& r) {
    const int owner = r.whole(data::OP_TRADER);
    if (static_cast<unsigned>(owner - lowest) > span || r.whole(data::OP_COUNT) <= 0) return false;
    const int month = r.whole(data::OP_EXPIRY);
    const std::size_t listed =
        static_cast<unsigned>(month - 1) < 12u ? static_cast<std::size_t>(month) : 0;
    const signed char known = expired[listed];
    if (known < 0) return work_out(month);
    pending = month;
    return known != 0;
  };
  auto set_pending = [&] {
    if (pending != 0) days.put(pending);
    pending = 0;
  };
  options.scan(2, data::last_record(last_option), due, [&](long record) {
    set_pending();
    // What ODAY left for the position's month: how long ago its series expired.
    const float expiry_day = today - days_since_expiry(s.EXPIRY_MONTH, s.DAYS_LEFT, s.RND_LIMIT);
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
      price = price_on_day(stocks, expiry_day, last_update, today_index);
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
  set_pending();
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
    // The news of the day that stands, kept beside the new day's until this commits.
    const std::vector<NewsLine> standing = read_news(lib);
    stocks.get(1);
    float hist_index = stocks.num(data::ST_HIST_INDEX);
    int index = today_slot(hist_index);
    report.days_moved =
        static_cast<int>(std::min(report.today - last, static_cast<float>(kMaxCatchUpDays)));
    std::vector<Issue> issues = load_issues(stocks);
    for (int d = 0; d < report.days_moved; ++d) move_one_day(issues, index, random, report.news);

    // Every record staged (and every value checked) before the first write, in the
    // bytes it was read with.
    const std::array<data::Field, kSlots>& slots = history_fields();
    RecordChannel scratch;  // never opened: its buffer and field setting only
    for (Issue& issue : issues) {
      if (issue.damaged) continue;
      scratch.buffer().assign(issue.bytes.begin(), issue.bytes.end());
      // A slot no day moved is set only where that would change its bytes.
      for (std::size_t k = 0; k < kSlots; ++k)
        if ((issue.moved >> k & 1u) != 0 || !stores_as_read(issue.bytes.data() + slots[k].offset))
          scratch.set(slots[k], issue.hist[k]);
      const auto [high, low] = high_and_low(issue);
      scratch.set(data::ST_PRICE, issue.price);
      scratch.set(data::ST_HIGH, high);
      scratch.set(data::ST_LOW, low);
      scratch.set(data::ST_BIAS, bias_of(issue, index));
      std::memcpy(issue.bytes.data(), scratch.buffer().data(), issue.bytes.size());
    }
    stocks.get(1);
    StagedRecord header(stocks);
    header.set(data::ST_HIST_INDEX, static_cast<float>(index));
    header.set(data::ST_LAST_UPDATE, report.today);

    for (const Issue& issue : issues) {
      if (issue.damaged) continue;
      stocks.buffer().assign(issue.bytes.begin(), issue.bytes.end());
      stocks.put(issue.record);
    }
    header.put(stocks, 1.0f);
    s.HIST_INDEX = static_cast<float>(index);
    s.HDR_B = report.today;
    if (!report.news.empty()) write_news(lib, standing, last, report.news, report.today);
    log_line(lib, "Daily update: market day " + plain_number(report.today) + ", " +
                      std::to_string(report.days_moved) + " day(s) of moves");
    for (const Issue& issue : issues)
      if (issue.damaged)
        log_line(lib, "Daily update: " + issue.ticker + " not moved, price out of range");
  }

  report.settled = settle_expired_options(lib, 0.0f);
  report.margin_calls = send_margin_calls(lib);
  return report;
}

int send_margin_calls(Library& lib) {
  int calls = 0;
  // Only the calls write the message file here: each one's search for a free record
  // goes on from the last.
  messages::PostingRun run(lib.messages());
  std::string names;
  const std::vector<TraderWorth> table = value_trader_worths(lib, &names);
  std::string message, line;  // each call's texts, made in the room of the last
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TraderWorth& t = table[i];
    float positions = t.long_value + t.short_value;
    if (positions <= 0.0f || t.networth >= positions * kMaintenanceMargin) continue;
    message.assign("Margin call: your net worth $")
        .append(money_text(t.networth))
        .append(" is under 30% of your positions.");
    send_message(lib, t.record, message);
    const std::string_view name =
        std::string_view(names).substr(i * data::TR_NAME.width, data::TR_NAME.width);
    line.assign("Margin call: ").append(trim_blanks(name));
    log_line(lib, line);
    ++calls;
  }
  return calls;
}

}  // namespace bv::host
