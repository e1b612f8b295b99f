#include "bvsubs/data/market_builder.h"

#include <stdexcept>
#include <system_error>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"

namespace bv::data {

namespace {

// A record built in memory through the layout's fields before any file is opened.
class Record {
 public:
  explicit Record(std::size_t length) { scratch_.buffer().assign(length, 0); }
  Record& set(const Field& f, float value) {
    scratch_.set(f, value);
    return *this;
  }
  Record& set(const Field& f, std::string_view text) {
    scratch_.set(f, text);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return scratch_.buffer(); }

 private:
  RecordChannel scratch_;  // never opened: only its buffer and field access are used
};

struct FileImage {
  const char* name;
  std::size_t record_length;
  std::vector<std::vector<std::uint8_t>> records;  // record 1 first
};

void check(const MarketPlan& plan) {
  if (plan.base_year < 0 || plan.base_year > 99)
    throw std::invalid_argument("the base year " + std::to_string(plan.base_year) +
                                " is not a two-digit year (0 to 99)");
  if (plan.hist_index < 1 || plan.hist_index > static_cast<int>(kHistorySlots))
    throw std::invalid_argument("the history index " + std::to_string(plan.hist_index) +
                                " is not a history slot (1 to 60)");
  if (plan.issues.empty()) throw std::invalid_argument("a market needs at least one issue");
  for (std::size_t i = 0; i < plan.issues.size(); ++i) {
    const std::string& t = plan.issues[i].ticker;
    if (t.size() != 3)
      throw std::invalid_argument("issue " + std::to_string(i + 1) + ": the ticker \"" + t +
                                  "\" is not exactly 3 characters");
  }
  if (plan.issues.size() + 1 > static_cast<std::size_t>(kMaxRecord))
    throw std::invalid_argument("too many issues for the record numbers of the other files");
}

std::vector<std::uint8_t> stock_header(const MarketPlan& plan) {
  Record r(kStockLength);
  r.set(ST_NAME, "")
      .set(ST_BASE_YEAR, static_cast<float>(plan.base_year))
      .set(ST_HIST_INDEX, static_cast<float>(plan.hist_index))
      .set(ST_LAST_UPDATE, plan.last_update)
      .set(ST_SYSLOG, plan.syslog ? 1.0f : 0.0f);
  return r.bytes();
}

std::vector<std::uint8_t> issue_record(const IssuePlan& issue) {
  try {
    Record r(kStockLength);
    r.set(ST_NAME, issue.ticker + " " + issue.name)
        .set(ST_OUTSTANDING, issue.outstanding)
        .set(ST_HIGH, issue.high)
        .set(ST_LOW, issue.low)
        .set(ST_PRICE, issue.price)
        .set(ST_BIAS, static_cast<float>(issue.bias));
    for (std::size_t slot = 1; slot <= kHistorySlots; ++slot)
      r.set(ST_HIST(static_cast<int>(slot)), issue.history[slot - 1]);
    return r.bytes();
  } catch (const FieldError& e) {
    throw FieldError("issue " + issue.ticker + ": " + e.what());
  }
}

void truncate_existing(platform::FileSystem& files, const char* name) {
  if (files.exists(name)) files.open_random(name, 1)->truncate(0);
}

}  // namespace

void create_market(platform::FileSystem& files, const MarketPlan& plan) {
  check(plan);

  std::vector<FileImage> images;
  FileImage stocks{kStockFile, kStockLength, {stock_header(plan)}};
  for (const IssuePlan& issue : plan.issues) stocks.records.push_back(issue_record(issue));
  images.push_back(std::move(stocks));

  images.push_back({kTraderFile,
                    kTraderLength,
                    {Record(kTraderLength).set(TR_NAME, "").set(TR_COUNT, 1.0f).bytes()}});
  images.push_back({kOwnerFile, kOwnerLength, {Record(kOwnerLength).set(OW_TRADER, 1.0f).bytes()}});
  images.push_back({kOptionFile,
                    kOptionLength,
                    {Record(kOptionLength).set(OP_TRADER, 1.0f).set(OP_KIND, "").bytes()}});
  images.push_back({kMessageFile,
                    kMessageLength,
                    {Record(kMessageLength).set(PM_TRADER, 1.0f).set(PM_TEXT, "").bytes()}});
  images.push_back(
      {kLogFile, kLogLength, {Record(kLogLength).set(SM_COUNT, 1.0f).set(SM_FILL, "").bytes()}});

  for (const FileImage& image : images) {
    truncate_existing(files, image.name);
    auto file = files.open_random(image.name, image.record_length);
    for (std::size_t i = 0; i < image.records.size(); ++i)
      file->write(static_cast<long>(i + 1), image.records[i].data());
    file->sync();
  }
}

}  // namespace bv::data
