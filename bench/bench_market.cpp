#include "bench/bench_market.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_builder.h"
#include "host/cli/market_folder.h"
#include "platform/files.h"

namespace bv::bench {

namespace {

using data::RecordChannel;

float eighths(float v) {
  return std::max(0.125f, std::round(v * 8.0f) / 8.0f);
}

std::string ticker_of(int i) {
  std::string t = "AAA";
  t[0] = static_cast<char>('A' + (i / 26 / 26) % 26);
  t[1] = static_cast<char>('A' + (i / 26) % 26);
  t[2] = static_cast<char>('A' + i % 26);
  // Spread the first letters so the tickers do not all begin alike.
  t[0] = static_cast<char>('B' + (i % 7));
  return t;
}

void set_count(RecordChannel& c, const data::Field& count, float n) {
  c.get(1);
  c.set(count, n);
  c.put(1);
}

// A counted file built in memory through a record channel and written out whole.
class FileBuilder {
 public:
  FileBuilder(platform::FileSystem& files, const char* name, std::size_t length)
      : path_(files.resolve(name)) {
    auto existing = files.open_random(name, length);
    std::string bytes(static_cast<std::size_t>(existing->size()), '\0');
    existing->read_at(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    channel.adopt(platform::make_memory_record_file(std::move(bytes), length, name), name);
  }
  ~FileBuilder() noexcept(false) {
    platform::RecordFile& f = *channel.file();
    std::string bytes(static_cast<std::size_t>(f.size()), '\0');
    f.read_at(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path_);
  }
  FileBuilder(const FileBuilder&) = delete;
  FileBuilder& operator=(const FileBuilder&) = delete;

  RecordChannel channel;

 private:
  std::string path_;
};

}  // namespace

MarketFacts build_market(const std::string& dir, const MarketSize& size) {
  host::init_market(dir, 26, true);
  std::mt19937 rng(20261222u);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  MarketFacts facts;
  facts.size = size;
  const int first_trader = 2, last_trader = size.traders + 1;
  facts.caller = static_cast<float>(first_trader + size.traders / 2);
  const int first_issue = 2, last_issue = size.issues + 1;

  // The issues, with their history.
  data::MarketPlan plan;
  plan.base_year = 26;
  plan.hist_index = static_cast<int>(data::kHistorySlots);
  plan.syslog = true;
  for (int i = 0; i < size.issues; ++i) {
    data::IssuePlan issue;
    issue.ticker = ticker_of(i);
    issue.name = "Company " + std::to_string(i + 1) + " Holdings";
    issue.price = eighths(5.0f + static_cast<float>(uniform(0, 1450)) / 10.0f);
    float p = issue.price;
    for (std::size_t k = data::kHistorySlots; k-- > 0;) {
      issue.history[k] = eighths(p);
      p = p / (1.0f + static_cast<float>(uniform(-150, 150)) / 10000.0f);
    }
    issue.history[data::kHistorySlots - 1] = issue.price;
    issue.high = *std::max_element(issue.history.begin(), issue.history.end());
    issue.low = *std::min_element(issue.history.begin(), issue.history.end());
    issue.bias = uniform(-3, 3);
    plan.issues.push_back(issue);
    facts.tickers.push_back(issue.ticker);
    facts.prices.push_back(issue.price);
  }

  // Holdings: the caller's eight, spread over the file, everyone else's at random.
  auto price_of = [&](int issue) { return facts.prices[static_cast<std::size_t>(issue - 2)]; };
  auto other_trader = [&] {
    int t;
    do t = uniform(first_trader, last_trader);
    while (static_cast<float>(t) == facts.caller);
    return t;
  };
  facts.held_issue = static_cast<float>(first_issue);
  facts.fresh_issue = static_cast<float>(last_issue);
  std::vector<int> callers_issues;
  for (int k = 0; k < 8; ++k) callers_issues.push_back(first_issue + k * (size.issues - 1) / 9);

  std::vector<float> outstanding(static_cast<std::size_t>(last_issue) + 1, 0.0f);
  std::vector<float> long_value(static_cast<std::size_t>(last_trader) + 1, 0.0f);

  auto files = platform::make_directory_files(dir);
  // The stock file first (it truncates the counted files), then the records.
  {
    // Outstanding shares are only known after the holdings: build those in memory.
    struct Holding {
      int trader, issue, shares, tag;
      float price;
    };
    std::vector<Holding> holdings;
    const int n_holdings = size.holdings - 1;  // records 2..count, the last one free
    for (int r = 2; r < size.holdings; ++r) {
      bool mine = (r - 2) % (n_holdings / 8) == 0 && (r - 2) / (n_holdings / 8) < 8;
      int trader = mine ? static_cast<int>(facts.caller) : other_trader();
      int issue = mine ? callers_issues[static_cast<std::size_t>((r - 2) / (n_holdings / 8))]
                       : uniform(first_issue, last_issue);
      int shares = mine           ? uniform(50, 400)
                   : chance(0.85) ? uniform(1, 500)
                   : chance(0.66) ? -uniform(1, 300)
                                  : 0;
      float price = eighths(price_of(issue) * static_cast<float>(uniform(80, 120)) / 100.0f);
      holdings.push_back({trader, issue, shares, uniform(250, 355), price});
      outstanding[static_cast<std::size_t>(issue)] += static_cast<float>(shares);
      if (shares > 0)
        long_value[static_cast<std::size_t>(trader)] +=
            static_cast<float>(shares) * price_of(issue);
    }
    for (int i = 0; i < size.issues; ++i)
      plan.issues[static_cast<std::size_t>(i)].outstanding =
          std::max(0.0f, outstanding[static_cast<std::size_t>(i + 2)]);
    data::create_market(*files, plan);

    FileBuilder owners_file(*files, data::kOwnerFile, data::kOwnerLength);
    RecordChannel& owners = owners_file.channel;
    for (std::size_t k = 0; k < holdings.size(); ++k) {
      const Holding& h = holdings[k];
      owners.buffer().assign(data::kOwnerLength, 0);
      owners.set(data::OW_TRADER, static_cast<float>(h.trader));
      owners.set(data::OW_ISSUE, static_cast<float>(h.issue));
      owners.set(data::OW_SHARES, static_cast<float>(h.shares));
      owners.set(data::OW_TAG, static_cast<float>(h.tag));
      owners.set(data::OW_PRICE, h.price);
      owners.put(static_cast<float>(k + 2));
    }
    owners.buffer().assign(data::kOwnerLength, 0);  // the last record: free
    owners.put(static_cast<float>(size.holdings));
    set_count(owners, data::OW_TRADER, static_cast<float>(size.holdings));
  }

  // The market has been updated today.
  set_last_update(dir, kToday);

  // Option positions, in the three series on offer (JAN, FEB, MAR); the caller's eight
  // spread over the file. The last record is free.
  {
    FileBuilder options_file(*files, data::kOptionFile, data::kOptionLength);
    RecordChannel& options = options_file.channel;
    const int n_options = size.options - 1;
    for (int r = 2; r < size.options; ++r) {
      bool mine = (r - 2) % (n_options / 8) == 3 && (r - 2) / (n_options / 8) < 8;
      int issue = mine ? callers_issues[static_cast<std::size_t>((r - 2) / (n_options / 8))]
                       : uniform(first_issue, last_issue);
      float base = std::floor(price_of(issue) / 10.0f) * 10.0f;
      options.buffer().assign(data::kOptionLength, 0);
      options.set(data::OP_TRADER, mine ? facts.caller : static_cast<float>(other_trader()));
      options.set(data::OP_ISSUE, static_cast<float>(issue));
      options.set(data::OP_COUNT,
                  chance(0.03) && !mine ? 0.0f : static_cast<float>(uniform(1, 200)));
      options.set(data::OP_EXPIRY, static_cast<float>(uniform(1, 3)));
      options.set(data::OP_STRIKE, base + 10.0f * static_cast<float>(uniform(0, 2)));
      options.set(data::OP_KIND, chance(0.5) ? "CA" : "PU");
      options.set(data::OP_PRICE, static_cast<float>(uniform(1, 80)) / 8.0f);
      options.put(static_cast<float>(r));
    }
    options.buffer().assign(data::kOptionLength, 0);
    options.put(static_cast<float>(size.options));
    set_count(options, data::OP_TRADER, static_cast<float>(size.options));
  }

  // Traders: healthy accounts but for one in a hundred, which is under margin.
  {
    FileBuilder traders_file(*files, data::kTraderFile, data::kTraderLength);
    RecordChannel& traders = traders_file.channel;
    for (int r = first_trader; r <= last_trader; ++r) {
      bool caller = static_cast<float>(r) == facts.caller;
      std::string name = caller ? kCallerName : "Trader " + std::to_string(r - 1);
      float held = long_value[static_cast<std::size_t>(r)];
      float cash = caller ? 250000.0f : chance(0.01) ? -0.9f * held : 10000.0f - 0.2f * held;
      traders.buffer().assign(data::kTraderLength, 0);
      traders.set(data::TR_NAME, name);
      traders.set(data::TR_CASH, std::round(cash));
      traders.set(data::TR_NETWORTH, std::round(cash + held));
      traders.set(data::TR_ROR, 0.0f);
      traders.set(data::TR_AUX1, static_cast<float>(uniform(1, 300)));
      traders.put(static_cast<float>(r));
    }
    set_count(traders, data::TR_COUNT, static_cast<float>(last_trader));
  }

  // Broker messages, one in fifty records free; the caller has three.
  {
    FileBuilder messages_file(*files, data::kMessageFile, data::kMessageLength);
    RecordChannel& messages = messages_file.channel;
    for (int r = 2; r <= size.messages; ++r) {
      float to = r % 50 == 17                   ? 0.0f
                 : r % (size.messages / 3) == 5 ? facts.caller
                                                : static_cast<float>(other_trader());
      messages.buffer().assign(data::kMessageLength, 0);
      messages.set(data::PM_TRADER, to);
      messages.set(data::PM_FLAG, 1.0f);
      messages.set(data::PM_TEXT, "Margin call: your net worth is under 30% of your positions.");
      messages.put(static_cast<float>(r));
    }
    set_count(messages, data::PM_TRADER, static_cast<float>(size.messages));
  }

  // The system log.
  {
    FileBuilder log_file(*files, data::kLogFile, data::kLogLength);
    RecordChannel& log = log_file.channel;
    for (int r = 2; r <= size.log; ++r) {
      log.set(data::SM_TEXT, "12-21 at 10:15 - Buy 100 BAA at 12.5: Trader " +
                                 std::to_string(r % size.traders + 1));
      log.put(static_cast<float>(r));
    }
    log.get(1);
    log.set(data::SM_COUNT, static_cast<float>(size.log));
    log.set(data::SM_FILL, "");
    log.put(1);
  }
  return facts;
}

void set_last_update(const std::string& dir, float day) {
  auto files = platform::make_directory_files(dir);
  RecordChannel stocks;
  stocks.open(*files, data::kStockFile, data::kStockLength);
  stocks.get(1);
  stocks.set(data::ST_HIGH, day);
  stocks.put(1);
}

void set_position_counts(const std::string& dir, float holdings, float options) {
  auto files = platform::make_directory_files(dir);
  RecordChannel owners, positions;
  // The records past a lowered count are freed: a count never hides records in use.
  auto lower = [](RecordChannel& c, const data::Field& count, float n) {
    set_count(c, count, n);
    for (long r = static_cast<long>(n) + 1; r <= c.records(); ++r) {
      c.buffer().assign(c.record_length(), 0);
      c.put(static_cast<float>(r));
    }
  };
  owners.open(*files, data::kOwnerFile, data::kOwnerLength);
  lower(owners, data::OW_TRADER, holdings);
  positions.open(*files, data::kOptionFile, data::kOptionLength);
  lower(positions, data::OP_TRADER, options);
}

void copy_market(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
}

}  // namespace bv::bench
