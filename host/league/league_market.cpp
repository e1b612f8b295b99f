/*
 * Packs one market's daily figures into a byte string and puts such a string back into another
 * market's files. The packing side walks the stock records in order; the applying side walks them
 * in the same order, compares identity fields, stages each record in memory and then writes. Both
 * sides take their field list from one table, so they agree on the layout. The order and repeat
 * checks rest on a small separate record of the last day applied, which applying a day rewrites.
 * Every function that reads stocks goes through the channel's one record buffer, so a caller's
 * earlier buffer contents are lost.
 */
#include "host/league/league_market.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "host/market/daily.h"
#include "host/market/system_log.h"
#include "host/market/trading_rules.h"

namespace bv::host::league {

namespace {

using data::Field;
using data::RecordChannel;

constexpr std::size_t kBodyHead = 14;
constexpr std::size_t kCoordinatorDayBytes = 8;

// The issue record's travelling fields, in their order in the body.
const std::vector<Field>& travelling_fields() {
  // This list is the wire order for both packing and applying. Changing it, or a width in it,
  // changes the body for every board, and kIssueBytes must follow.
  static const std::vector<Field> fields = [] {
    std::vector<Field> f = {data::ST_HIGH, data::ST_LOW, data::ST_PRICE, data::ST_BIAS};
    for (int k = 1; k <= static_cast<int>(data::kHistorySlots); ++k) f.push_back(data::ST_HIST(k));
    return f;
  }();
  return fields;
}

std::size_t travelling_bytes() {
  std::size_t n = data::ST_NAME.width;
  for (const Field& f : travelling_fields()) n += f.width;
  return n;
}

void append_field(std::string& out, const std::vector<std::uint8_t>& record, const Field& f) {
  out.append(reinterpret_cast<const char*>(record.data() + f.offset), f.width);
}

}  // namespace

std::optional<std::string> date_of_market_day(float day, float base_year) {
  // Written as a negated range test so that a NaN fails it too. The upper bound on day also keeps
  // the year loop below short.
  if (!(day >= 1.0f && day <= 40000.0f) || std::floor(day) != day || !(base_year >= 0.0f) ||
      base_year > 99.0f || std::floor(base_year) != base_year)
    return std::nullopt;
  float year = base_year;
  auto length = [](float y) { return data::is_leap_year(y) ? 366.0f : 365.0f; };
  // Whole years are taken off until day falls inside one. Day 400 from base year 97 loses 365 and
  // becomes day 35 of year 98; the month search then stops at February, which has 31 days before
  // it, giving 02-04-2098.
  while (day > length(year)) {
    day -= length(year);
    year += 1.0f;
  }
  float month = 12.0f;
  // Days of the year before month m; from March on, a leap year adds one. January has none before
  // it and day is at least 1, so the search downwards stops at month 1 at the latest.
  auto before = [&](float m) {
    return data::days_before_month(m) + (data::is_leap_year(year) && m > 2.0f ? 1.0f : 0.0f);
  };
  while (before(month) >= day) month -= 1.0f;
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-20%02d", static_cast<int>(month),
                static_cast<int>(day - before(month)), static_cast<int>(year) % 100);
  return text;
}

MarketDayClock::MarketDayClock(platform::Clock& machine, const LeagueFile& file)
    : machine_(machine) {
  // The base year is read at offset 6, so a body shorter than the fixed head leaves date_ empty
  // and date() falls back to the machine's.
  if (file.body.size() < kBodyHead) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.body.data());
  date_ = date_of_market_day(static_cast<float>(file.day), data::mbf_decode(p + 6)).value_or("");
}

std::string MarketDayClock::date() {
  return date_.empty() ? machine_.date() : date_;
}

float last_update_day(Library& lib) {
  RecordChannel& stocks = lib.channels()[data::kStocks];
  stocks.get(1);
  return stocks.num(data::ST_LAST_UPDATE);
}

std::string market_day_body(Library& lib) {
  RecordChannel& stocks = lib.channels()[data::kStocks];
  const long last = stocks.records();
  // Record 1 is the market header and issues start at record 2, so 11 records mean 10 issues. The
  // max keeps an empty file from giving a negative count, which would turn huge when made
  // unsigned.
  const auto issues = static_cast<std::size_t>(std::max(last - 1, 0L));
  std::string news = lib.channels().files().exists(kNewsFile)
                         ? lib.channels().files().read_file(kNewsFile)
                         : std::string();
  // Checked before anything is built: the count has only 16 bits in the body, and the whole must
  // stay within the limit for a body. The caller gets an exception, not a shortened day.
  if (issues > 65535 || kBodyHead + news.size() + issues * kIssueBytes > kMaxBodyBytes)
    throw std::length_error("the market is too large to travel in one league file");
  std::string body;
  put_u16(body, static_cast<std::uint16_t>(issues));
  stocks.get(1);
  append_field(body, stocks.buffer(), data::ST_HIST_INDEX);
  append_field(body, stocks.buffer(), data::ST_BASE_YEAR);
  put_u32(body, static_cast<std::uint32_t>(news.size()));
  body += news;
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    append_field(body, stocks.buffer(), data::ST_NAME);
    for (const Field& f : travelling_fields()) append_field(body, stocks.buffer(), f);
  }
  return body;
}

std::uint32_t coordinator_day(Library& lib) {
  platform::FileSystem& files = lib.channels().files();
  if (!files.exists(kCoordinatorDayFile)) return 0;
  std::array<std::uint8_t, kCoordinatorDayBytes> record{};
  files.open_random(kCoordinatorDayFile, record.size())->read(1, record.data());
  return get_u32(record.data());
}

std::string market_day_order(const LeagueFile& file, std::uint32_t applied) {
  // With 120 applied, a file of day 120 is refused here whatever its sequence. Day 121 with
  // sequence 120 passes both tests, while day 123 with sequence 122 passes this one and is refused
  // by the next. A board with nothing applied (0) skips this test, and then only sequence 0 gets
  // through.
  if (applied != 0 && file.day <= applied)
    return "an old day again (day " + std::to_string(file.day) + ", this board has day " +
           std::to_string(applied) + ")";
  if (file.sequence != 0 && file.sequence != applied)
    return "a day skipped ahead (day " + std::to_string(file.day) + " follows day " +
           std::to_string(file.sequence) + ", this board has day " + std::to_string(applied) + ")";
  return "";
}

bool holds_market_day(Library& lib, const LeagueFile& file) {
  // The stored day is compared before the body is rebuilt, which means reading every issue. The
  // size test comes first because the news length is read from offset 10 of the file's body.
  if (file.body.size() < kBodyHead || coordinator_day(lib) != file.day) return false;
  const std::string held = market_day_body(lib);
  const auto news = [](const std::string& body) {
    return get_u32(reinterpret_cast<const std::uint8_t*>(body.data()) + 10);
  };
  const std::size_t file_news = news(file.body);
  // The claimed news length must fit in what follows the head; otherwise the substr calls below
  // would start past the end and throw.
  if (held.size() < kBodyHead || file_news > file.body.size() - kBodyHead) return false;
  // The body but its news: the header fields, then the issues.
  const auto without_news = [&](const std::string& body, std::size_t n) {
    // Keeps the first 10 bytes (issue count, history index, base year) and drops the news length
    // along with the news, so a difference in news alone doesn't count as another day.
    return body.substr(0, 10) + body.substr(kBodyHead + n);
  };
  if (without_news(held, news(held)) != without_news(file.body, file_news)) return false;
  write_news_file(lib, file.body.substr(kBodyHead, file_news));
  return true;
}

Applied apply_market_day(Library& lib, const LeagueFile& file) {
  // Ties the published size to the fields: 32 + 4 + 4 + 4 + 2 + 240 = 286 with 60 history slots.
  static_assert(kIssueBytes == 32 + 4 + 4 + 4 + 2 + 4 * data::kHistorySlots);
  Applied result;
  const std::string& body = file.body;
  const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
  RecordChannel& stocks = lib.channels()[data::kStocks];
  const long last = stocks.records();
  if (body.size() < kBodyHead) return {"truncated market day"};
  const std::size_t issues = get_u16(p);
  const std::size_t news_bytes = get_u32(p + 10);
  // The first test must precede the second, whose unsigned subtraction would wrap if the news
  // claimed more bytes than the body has. Past both, the news and the issues fill the body
  // exactly, so the staging loop can't read beyond it.
  if (news_bytes > body.size() - kBodyHead ||
      body.size() - kBodyHead - news_bytes != issues * travelling_bytes())
    return {"truncated market day"};
  if (static_cast<long>(issues) != std::max(last - 1, 0L))
    return {"the issues differ from the coordinator's"};
  stocks.get(1);
  // A copy, because the buffer is overwritten by the get of each issue below; it is put back when
  // the header is written.
  std::vector<std::uint8_t> header = stocks.buffer();
  const float hist_index = data::mbf_decode(p + 2);
  if (std::memcmp(header.data() + data::ST_BASE_YEAR.offset, p + 6, 4) != 0)
    return {"another base year than the coordinator's"};
  if (!(hist_index >= 1.0f && hist_index <= static_cast<float>(data::kHistorySlots)))
    return {"a history index out of range"};

  // Every issue staged and checked before the first write.
  const std::uint8_t* at = p + kBodyHead + news_bytes;
  std::vector<std::vector<std::uint8_t>> staged;
  staged.reserve(issues);
  for (long r = 2; r <= last; ++r, at += travelling_bytes()) {
    stocks.get(static_cast<float>(r));
    // Staging starts from this board's own record and overlays only the travelling fields, so what
    // local trades changed is carried through unaltered.
    std::vector<std::uint8_t> record = stocks.buffer();
    if (std::memcmp(record.data() + data::ST_NAME.offset, at, data::ST_NAME.width) != 0)
      return {"the issues differ from the coordinator's"};
    const std::uint8_t* field = at + data::ST_NAME.width;
    for (const Field& f : travelling_fields()) {
      std::memcpy(record.data() + f.offset, field, f.width);
      field += f.width;
    }
    const data::RecordBytes bytes(record.data());
    if (!price_in_range(bytes.num(data::ST_PRICE)) || !bias_in_range(bytes.num(data::ST_BIAS)))
      return {"a price or bias out of range"};
    staged.push_back(std::move(record));
  }

  for (long r = 2; r <= last; ++r) {
    // staged begins with record 2, hence the offset: record 2 is staged[0].
    stocks.buffer() = staged[static_cast<std::size_t>(r - 2)];
    stocks.put(static_cast<float>(r));
  }
  std::memcpy(header.data() + data::ST_HIST_INDEX.offset, p + 2, 4);
  // The buffer still holds the last issue, so the saved header must go in before set() changes a
  // field of it. The day comes from the file's envelope, as the body carries none.
  stocks.buffer() = header;
  stocks.set(data::ST_LAST_UPDATE, static_cast<float>(file.day));
  stocks.put(1.0f);
  State& s = lib.state();
  // The open market keeps these two header values in memory as well; they must match record 1
  // before the settlement below runs.
  s.HIST_INDEX = hist_index;
  s.HDR_B = static_cast<float>(file.day);
  std::string applied;
  put_u32(applied, file.day);
  applied.resize(kCoordinatorDayBytes, '\0');
  lib.channels()
      .files()
      .open_random(kCoordinatorDayFile, kCoordinatorDayBytes)
      ->write(1, reinterpret_cast<const std::uint8_t*>(applied.data()));
  write_news_file(lib, body.substr(kBodyHead, news_bytes));
  log_line(lib, "League: market day " + std::to_string(file.day) + " from " + file.sender.text() +
                    " applied");
  // Runs after the issues, header and state are updated, so that expired series are settled at the
  // prices just brought in.
  result.settled = settle_expired_options(lib, 0.0f);
  result.margin_calls = send_margin_calls(lib);
  return result;
}

}  // namespace bv::host::league
