#include "host/market/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/printer.h"
#include "bvsubs/trading/booking.h"
#include "host/board/settings.h"
#include "host/market/trading_rules.h"
#include "platform/files.h"

namespace bv::host {

namespace {

using data::RecordChannel;

// Limits past which a value can only be damage: no play account reaches a billion
// dollars (the trading rules' limit), no average price paid goes above a million.
constexpr float kCashLimit = kMaxMoney;
constexpr float kPriceLimit = 1e6f;

// The prices the trading rules allow, as the problems name them.
constexpr const char* kPriceRange = "0.125 to 9999.875";

std::string number(float v) {
  if (std::floor(v) == v && std::fabs(v) < 1e15f) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

bool whole_in(float v, long lo, long hi) {
  return std::floor(v) == v && v >= static_cast<float>(lo) && v <= static_cast<float>(hi);
}

// "2 to 5", or a note that the range is empty.
std::string range(const char* what, long lo, long hi) {
  if (hi < lo) return std::string("there are no ") + what;
  return std::string(what) + " " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Text from a file as it may be shown on the sysop's terminal: the printer's cleaning,
// so a control introducer (0x9B) is as harmless here as on a caller's screen.
std::string shown(const std::string& text) {
  return terminal::shown_text(text);
}

// Spaces and zero bytes (what a record beyond a file's end holds) are blank.
std::string trimmed(const std::string& text) {
  std::size_t end = text.find_last_not_of(std::string(" \0", 2));
  if (end == std::string::npos) return "";
  std::size_t begin = text.find_first_not_of(std::string(" \0", 2));
  return text.substr(begin, end - begin + 1);
}

// One market file read into memory, with a channel to read its records by field.
struct MarketFile {
  const char* name;
  std::size_t length;
  const data::Field* count_field;  // nullptr for the stock file, which has no count
  RecordChannel records;
  bool has_header = false;  // present, readable and holding record 1
  long whole = 0;           // whole records in the file
  long count = 0;           // the header count; entries are records 2..last()
  // The last entry the game reads: the count, within the file.
  long last() const { return std::min(count, whole); }
};

class Checker {
 public:
  Checker(platform::FileSystem& files, std::string dir, bool full)
      : fs_(files), dir_(std::move(dir)), full_(full) {
    files_.reserve(6);
    files_.push_back({data::kTraderFile, data::kTraderLength, &data::TR_COUNT, {}});
    files_.push_back({data::kOwnerFile, data::kOwnerLength, &data::OW_TRADER, {}});
    files_.push_back({data::kStockFile, data::kStockLength, nullptr, {}});
    files_.push_back({data::kOptionFile, data::kOptionLength, &data::OP_TRADER, {}});
    files_.push_back({data::kMessageFile, data::kMessageLength, &data::PM_TRADER, {}});
    files_.push_back({data::kLogFile, data::kLogLength, &data::SM_COUNT, {}});
  }

  std::vector<std::string> run() {
    if (!fs_.directory_exists()) {
      report("the market directory " + dir_ + " does not exist");
      return problems_;
    }
    for (MarketFile& f : files_) load(f);
    market_header();
    for (MarketFile& f : files_) entries_past_the_count(f);
    values_carried();
    if (!full_) return problems_;
    traders();
    holdings();
    options();
    messages();
    issues();
    position_counts();
    return problems_;
  }

 private:
  MarketFile& traders_file() { return files_[0]; }
  MarketFile& owners_file() { return files_[1]; }
  MarketFile& stocks_file() { return files_[2]; }
  MarketFile& options_file() { return files_[3]; }
  MarketFile& messages_file() { return files_[4]; }

  void report(std::string text) { problems_.push_back(std::move(text)); }

  static std::string at(const MarketFile& f, long record) {
    return std::string(f.name) + " record " + std::to_string(record) + ": ";
  }

  void load(MarketFile& f) {
    if (!fs_.exists(f.name)) {
      report(std::string(f.name) + " is missing");
      return;
    }
    const auto file_size = fs_.file_size(f.name);
    if (!file_size) {
      report(std::string(f.name) + " is not a regular file");
      return;
    }
    const auto size = static_cast<std::size_t>(*file_size);
    // The start-up check needs only the header record of the files that hold no
    // singles (the messages and the log); the full check reads them all.
    const bool singles = f.count_field != &data::PM_TRADER && f.count_field != &data::SM_COUNT;
    const std::size_t wanted = full_ || singles ? size : std::min(size, f.length);
    std::string bytes;
    try {
      bytes = fs_.read_file(f.name, 0, wanted);
    } catch (const platform::FileError&) {
    }
    if (bytes.size() != wanted) {
      report(std::string(f.name) + " cannot be read");
      return;
    }
    if (size % f.length != 0)
      report(std::string(f.name) + " is " + std::to_string(size) +
             " bytes long, not a whole number of " + std::to_string(f.length) + "-byte records");
    f.whole = static_cast<long>(size / f.length);
    f.records.adopt(platform::make_memory_record_file(std::move(bytes), f.length, f.name), f.name);
    if (f.whole == 0) {
      report(std::string(f.name) + " has no header record");
      return;
    }
    f.has_header = true;
    if (f.count_field == nullptr) return;
    f.records.get(1);
    float count = f.records.num(*f.count_field);
    f.count = static_cast<long>(count);
    if (count < 1.0f) {
      report(std::string(f.name) + ": the header count is " + number(count) +
             "; it is never below 1");
      f.count = 0;
    } else if (f.count > f.whole) {
      report(std::string(f.name) + ": the header count is " + number(count) +
             ", beyond the end of the file, which holds " + std::to_string(f.whole) +
             (f.whole == 1 ? " record" : " records"));
    }
  }

  void market_header() {
    MarketFile& st = stocks_file();
    if (!st.has_header) return;
    st.records.get(1);
    float index = st.records.num(data::ST_HIST_INDEX);
    if (!whole_in(index, 1, static_cast<long>(data::kHistorySlots)))
      report(std::string(st.name) + ": the history index is " + number(index) +
             ", which names no history slot (1 to 60)");
    if (full_) {
      float year = st.records.num(data::ST_BASE_YEAR);
      if (!whole_in(year, 0, 99))
        report(std::string(st.name) + ": the base year is " + number(year) +
               ", not a two-digit year (0 to 99)");
      float day = st.records.num(data::ST_LAST_UPDATE);
      if (!whole_in(day, 0, 2147483647L))
        report(std::string(st.name) + ": the day of the last daily update is " + number(day) +
               ", not a market day");
    }
    if (st.whole < 2) report(std::string(st.name) + " has no issues");
  }

  // The trader records the owners of holdings, options and messages may name.
  bool is_trader(float owner) { return whole_in(owner, 2, traders_file().count); }
  bool is_issue(float issue) { return whole_in(issue, 2, stocks_file().whole); }

  void check_owner(MarketFile& f, long r, float owner, const char* who) {
    if (traders_file().has_header && !is_trader(owner))
      report(at(f, r) + "the " + who + " " + number(owner) + " is not a trader record (" +
             range("trader records", 2, traders_file().count) + ")");
  }

  void check_issue(MarketFile& f, long r, float issue) {
    if (stocks_file().has_header && !is_issue(issue))
      report(at(f, r) + "the issue " + number(issue) + " is not an issue record (" +
             range("issue records", 2, stocks_file().whole) + ")");
  }

  void traders() {
    MarketFile& f = traders_file();
    if (!f.has_header) return;
    std::map<std::string, long> first_with_name;
    for (long r = 2; r <= f.last(); ++r) {
      f.records.get(static_cast<float>(r));
      std::string name = f.records.text(data::TR_NAME);
      if (trimmed(name).empty()) {
        report(at(f, r) + "the trader's name is empty");
      } else if (auto [it, fresh] = first_with_name.emplace(name, r); !fresh) {
        report(at(f, r) + "the same name as record " + std::to_string(it->second) + ", \"" +
               shown(trimmed(name)) + "\", so the trader is never found");
      }
      for (auto [field, what] :
           {std::pair{&data::TR_CASH, "cash"}, std::pair{&data::TR_NETWORTH, "net worth"}}) {
        float v = f.records.num(*field);
        if (std::fabs(v) > kCashLimit)
          report(at(f, r) + "the " + what + " of " + number(v) +
                 " dollars is beyond a billion either way");
      }
    }
  }

  void holdings() {
    MarketFile& f = owners_file();
    if (!f.has_header) return;
    for (long r = 2; r <= f.last(); ++r) {
      f.records.get(static_cast<float>(r));
      float owner = f.records.num(data::OW_TRADER);
      if (owner == 0.0f) continue;
      check_owner(f, r, owner, "owner");
      check_issue(f, r, f.records.num(data::OW_ISSUE));
      float shares = f.records.num(data::OW_SHARES);
      float price = f.records.num(data::OW_PRICE);
      if (shares != 0.0f && std::fabs(price) > kPriceLimit)
        report(at(f, r) + "the average price of " + number(price) +
               " dollars is beyond a million either way");
    }
  }

  void options() {
    MarketFile& f = options_file();
    if (!f.has_header) return;
    for (long r = 2; r <= f.last(); ++r) {
      f.records.get(static_cast<float>(r));
      float owner = f.records.num(data::OP_TRADER);
      if (owner == 0.0f) continue;
      check_owner(f, r, owner, "holder");
      check_issue(f, r, f.records.num(data::OP_ISSUE));
      if (f.records.num(data::OP_COUNT) == 0.0f) continue;  // none held: never listed
      float expiry = f.records.num(data::OP_EXPIRY);
      if (!whole_in(expiry, 1, 12))
        report(at(f, r) + "the expiry month " + number(expiry) + " is not a month (1 to 12)");
      std::string kind = f.records.text(data::OP_KIND);
      if (kind != "CA" && kind != "PU")
        report(at(f, r) + "the kind \"" + shown(kind) +
               "\" is neither \"CA\" (a call) nor \"PU\" (a put)");
      float strike = f.records.num(data::OP_STRIKE);
      if (strike < 0.0f) report(at(f, r) + "the strike price " + number(strike) + " is below 0");
      float price = f.records.num(data::OP_PRICE);
      if (price < 0.0f || price > kPriceLimit)
        report(at(f, r) + "the average price paid, " + number(price) +
               " dollars, is not from 0 to a million");
    }
  }

  void messages() {
    MarketFile& f = messages_file();
    if (!f.has_header) return;
    for (long r = 2; r <= f.last(); ++r) {
      f.records.get(static_cast<float>(r));
      float addressee = f.records.num(data::PM_TRADER);
      if (addressee != 0.0f) check_owner(f, r, addressee, "addressee");
    }
  }

  // The traders' net position in each issue: OW_SHARES of every holding in use.
  std::map<long, long long> net_positions() {
    std::map<long, long long> net;
    MarketFile& f = owners_file();
    for (long r = 2; r <= f.last(); ++r) {
      f.records.get(static_cast<float>(r));
      float issue = f.records.num(data::OW_ISSUE);
      if (f.records.num(data::OW_TRADER) != 0.0f && is_issue(issue))
        net[static_cast<long>(issue)] += static_cast<long long>(f.records.num(data::OW_SHARES));
    }
    return net;
  }

  void check_price(const std::string& where, const char* what, float v) {
    if (!price_in_range(v))
      report(where + "the " + what + " of " + number(v) + " is out of range (" + kPriceRange + ")");
  }

  // Whether the record at bytes of file f is in use: it has a name (a trader), an
  // owner (a holding, an option position, a broker message) or text (a log line).
  static bool in_use(const MarketFile& f, const std::uint8_t* bytes) {
    data::RecordBytes r(bytes);
    if (f.count_field == &data::TR_COUNT)
      return !trimmed(std::string(r.text(data::TR_NAME))).empty();
    if (f.count_field == &data::SM_COUNT)
      return !trimmed(std::string(r.text(data::SM_TEXT))).empty();
    return r.whole(*f.count_field) != 0;  // the owner's field holds the count in record 1
  }

  // A header count that stops short of records in use hides them: the game never
  // reads them, and the next new entry is written over the first of them.
  void entries_past_the_count(MarketFile& f) {
    if (f.count_field == nullptr || f.count < 1 || f.whole <= f.count) return;
    const std::size_t wanted = static_cast<std::size_t>(f.whole - f.count) * f.length;
    std::string rest;
    try {
      rest = fs_.read_file(f.name, static_cast<std::uint64_t>(f.count) * f.length, wanted);
    } catch (const platform::FileError&) {
      return;
    }
    if (rest.size() != wanted) return;
    long first = 0, more = 0;
    for (long r = f.count + 1; r <= f.whole; ++r) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
      if (!in_use(f, bytes + static_cast<std::size_t>(r - f.count - 1) * f.length)) continue;
      if (first == 0)
        first = r;
      else
        ++more;
    }
    if (first != 0)
      report(std::string(f.name) + ": the header count is " + std::to_string(f.count) +
             ", but record " + std::to_string(first) + " beyond it is in use" +
             (more > 0 ? " (and " + std::to_string(more) + " more)" : std::string()) +
             "; a new entry would be written over it");
  }

  // Every stored single the door's arithmetic works on, of each record the game reads
  // (traders up to the count, holdings and option positions in use, every issue),
  // within what that arithmetic carries (kMaxCarried).
  void values_carried() {
    using Values = std::vector<std::pair<data::Field, std::string>>;
    Values stock_values = {{data::ST_OUTSTANDING, "shares outstanding"},
                           {data::ST_HIGH, "60-day high"},
                           {data::ST_LOW, "60-day low"},
                           {data::ST_PRICE, "price"}};
    for (int slot = 1; slot <= static_cast<int>(data::kHistorySlots); ++slot)
      stock_values.emplace_back(data::ST_HIST(slot), "history slot " + std::to_string(slot));
    // Each file with the field that says a record is free (none: every record counts)
    // and its singles.
    const std::tuple<MarketFile*, const data::Field*, Values> files[] = {
        {&traders_file(),
         nullptr,
         {{data::TR_CASH, "cash"},
          {data::TR_NETWORTH, "net worth"},
          {data::TR_ROR, "rate of return"}}},
        {&owners_file(), &data::OW_TRADER, {{data::OW_PRICE, "average price paid"}}},
        {&stocks_file(), nullptr, stock_values},
        {&options_file(), &data::OP_TRADER, {{data::OP_PRICE, "average price paid"}}},
    };
    char limit[16];
    std::snprintf(limit, sizeof limit, "%g", static_cast<double>(kMaxCarried));
    for (const auto& [f, owner, values] : files) {
      if (!f->has_header) continue;
      const long last = f == &stocks_file() ? f->whole : f->last();
      for (long r = 2; r <= last; ++r) {
        f->records.get(static_cast<float>(r));
        if (owner != nullptr && f->records.num(*owner) == 0.0f) continue;  // a free record
        for (const auto& [field, what] : values) {
          const float n = f->records.num(field);
          if (!carried(n))
            report(at(*f, r) + "the " + what + " of " + number(n) +
                   " is beyond what the market's arithmetic carries (" + limit + " either way)");
        }
      }
    }
  }

  // Share and option counts within what one position may hold.
  void position_counts() {
    for (MarketFile* f : {&owners_file(), &options_file()}) {
      if (!f->has_header) continue;
      const bool shares = f == &owners_file();
      const data::Field& owner = shares ? data::OW_TRADER : data::OP_TRADER;
      const data::Field& count = shares ? data::OW_SHARES : data::OP_COUNT;
      for (long r = 2; r <= f->last(); ++r) {
        f->records.get(static_cast<float>(r));
        const float n = f->records.num(count);
        if (f->records.num(owner) == 0.0f ||
            (shares ? position_in_range(n) : n >= 0.0f && position_in_range(n)))
          continue;
        report(at(*f, r) + (shares ? "the share count " : "the option count ") + number(n) +
               (shares ? " is beyond 32000 either way" : " is not from 0 to 32000"));
      }
    }
  }

  void issues() {
    MarketFile& f = stocks_file();
    if (!f.has_header) return;
    std::map<long, long long> net;
    if (owners_file().has_header) net = net_positions();
    for (long r = 2; r <= f.whole; ++r) {
      f.records.get(static_cast<float>(r));
      std::string ticker = trimmed(trading::ticker_of(f.records));
      std::string where = std::string(f.name) + " record " + std::to_string(r);
      if (ticker.empty())
        report(where + ": the ticker symbol is empty");
      else
        where += " (" + shown(ticker) + ")";
      where += ": ";
      check_price(where, "price", f.records.num(data::ST_PRICE));
      check_price(where, "60-day high", f.records.num(data::ST_HIGH));
      check_price(where, "60-day low", f.records.num(data::ST_LOW));
      int bad_slots = 0;
      int first_bad = 0;
      float first_value = 0;
      for (int slot = 1; slot <= static_cast<int>(data::kHistorySlots); ++slot) {
        float v = f.records.num(data::ST_HIST(slot));
        if (price_in_range(v)) continue;
        if (bad_slots++ == 0) {
          first_bad = slot;
          first_value = v;
        }
      }
      if (bad_slots > 0)
        report(where + "history slot " + std::to_string(first_bad) + " holds " +
               number(first_value) + ", out of range (" + kPriceRange + ")" +
               (bad_slots > 1 ? ", and so do " + std::to_string(bad_slots - 1) + " more slots"
                              : std::string()));
      if (owners_file().has_header) {
        float outstanding = f.records.num(data::ST_OUTSTANDING);
        long long held = net[r];
        if (static_cast<double>(outstanding) != static_cast<double>(held))
          report(where + number(outstanding) + " shares outstanding, but the holdings add up to " +
                 std::to_string(held) + " (long less short)");
      }
    }
  }

  platform::FileSystem& fs_;
  std::string dir_;
  bool full_;
  std::vector<MarketFile> files_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> check_market(platform::FileSystem& files, const std::string& dir) {
  return Checker(files, dir, true).run();
}

std::vector<std::string> check_market(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  return check_market(*files, dir);
}

std::optional<std::string> market_unusable(platform::FileSystem& files, const std::string& dir) {
  std::vector<std::string> problems = Checker(files, dir, false).run();
  if (problems.empty()) return std::nullopt;
  return problems.front();
}

std::optional<std::string> market_unusable(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  return market_unusable(*files, dir);
}

void require_usable_market(platform::FileSystem& files, const std::string& dir) {
  if (auto problem = market_unusable(files, dir))
    throw std::runtime_error("the market in " + dir + " cannot be used: " + *problem +
                             " (run \"brimvale check\" there)");
}

}  // namespace bv::host
