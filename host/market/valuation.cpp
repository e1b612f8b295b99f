#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/commission.h"
#include "host/line/text.h"
#include "host/market/daily.h"
#include "host/market/file_pass.h"
#include "host/market/option_valuation.h"

namespace bv::host {

using data::RecordChannel;

namespace {

// CALP and PUTP for a whole file of positions. Their value depends on the issue's
// price and bias, the days left (one value a month, ExpiryDays), the strike and the
// kind only: each series is valued once and its price looked up for every later
// position in it. A series is known by the bytes of its issue, month, strike and kind
// fields (all 2 bytes: one 64-bit key), in a small open-addressed table.
class SeriesValues {
 public:
  // Room from the start for a series in every sixteen positions, the table an eighth
  // full (a file holds far fewer series than positions as a rule), so that a big
  // file's table is not made again and again as it fills.
  explicit SeriesValues(float positions) {
    const auto wanted = static_cast<std::size_t>(std::clamp(positions, 0.0f, 1048576.0f)) / 2;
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
    // At most an eighth full: nearly every lookup finds its key at the first probe,
    // the guess the processor makes, so that the price is loaded while the key is
    // still being compared. A table a quarter full misses it about twice as often;
    // one that is larger still no longer keeps to the processor's second-level cache.
    if ((count_ + 1) * 8 > keys_.size()) grow();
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

}  // namespace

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
        if (shares < 0.0f) short_sum[t] = short_sum[t] + -shares * p * trading::kPurchaseFactor;
        if (shares > 0.0f) long_sum[t] = long_sum[t] + shares * p * trading::kSaleFactor;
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
  // A series met for the first time. A stray month or strike is valued as it comes,
  // every time.
  auto value_new_series = [&](const data::RecordBytes& o, std::uint64_t key) {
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

}  // namespace bv::host
