#include "host/market/bulletin.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"
#include "host/line/text.h"
#include "host/market/history_slots.h"
#include "host/market/ranking.h"
#include "platform/files.h"
#include "platform/random.h"

namespace bv::host {

namespace {

using data::RecordChannel;

constexpr int kSlots = static_cast<int>(data::kHistorySlots);

std::vector<BulletinIssue> read_issues(RecordChannel& stocks, float hist_index) {
  const int today = today_slot(hist_index);
  const int yesterday = slot_before(today);
  std::vector<BulletinIssue> issues;
  const long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    BulletinIssue i;
    const std::string name = stocks.text(data::ST_NAME);
    i.ticker = trading::ticker_of(stocks);
    i.name = trim_blanks(name.substr(4));
    i.price = stocks.num(data::ST_PRICE);
    const float before = stocks.num(data::ST_HIST(yesterday));
    if (before > 0.0f) {
      i.change = i.price - before;
      i.percent = i.change / before * 100.0f;
    }
    i.high = stocks.num(data::ST_HIGH);
    i.low = stocks.num(data::ST_LOW);
    // The slot after today's holds the oldest day.
    for (int k = 1; k <= kSlots; ++k)
      i.history.push_back(stocks.num(data::ST_HIST(slot_after(today, k))));
    issues.push_back(std::move(i));
  }
  return issues;
}

}  // namespace

Bulletin read_bulletin(Library& lib, platform::Clock& clock, const std::string& board) {
  Bulletin b;
  b.board = board;
  b.date = clock.date();
  b.time = clock.time();
  const std::vector<TraderValue> table = value_traders(lib);
  // The day R ranks on: today's, or while the clock is at fault the last update's.
  b.market_day = market_day(lib).booking_day();

  std::vector<RankEntry> ranked;
  ranked.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TraderValue& t = table[i];
    ranked.push_back({t.networth, annualised_return(t.networth, t.joined, b.market_day),
                      static_cast<std::uint32_t>(i)});
  }
  const std::size_t shown = std::min(ranked.size(), kPageRanks);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                    ranked.end(), ranks_before);
  b.traders = table.size();
  for (std::size_t i = 0; i < shown; ++i)
    b.ranking.push_back({table[ranked[i].at].name, ranked[i].networth, ranked[i].ror});

  RecordChannel& stocks = lib.channels()[data::kStocks];
  stocks.get(1);
  b.last_update = stocks.num(data::ST_LAST_UPDATE);
  b.issues = read_issues(stocks, stocks.num(data::ST_HIST_INDEX));
  b.news = read_news(lib);
  return b;
}

Bulletin read_bulletin(Library& lib, platform::Clock& clock, const Settings& settings) {
  Bulletin b = read_bulletin(lib, clock, settings.bbs_name);
  b.address = settings.bbs_address;
  return b;
}

std::vector<const BulletinIssue*> movers(const Bulletin& b, bool risers, std::size_t n) {
  std::vector<const BulletinIssue*> out;
  for (const BulletinIssue& i : b.issues)
    if (std::isfinite(i.percent) && (risers ? i.change > 0.0f : i.change < 0.0f)) out.push_back(&i);
  std::stable_sort(out.begin(), out.end(), [&](const BulletinIssue* x, const BulletinIssue* y) {
    return risers ? x->percent > y->percent : x->percent < y->percent;
  });
  if (out.size() > n) out.resize(n);
  return out;
}

void write_bulletins(const Bulletin& b, platform::FileSystem& folder, const std::string& name) {
  if (!folder.directory_exists())
    throw platform::FileError("the bulletins' folder " + name + " is not there");
  folder.write_file(kBulletinScreenFile, bulletin_screen(b));
  folder.write_file(kBulletinTextFile, bulletin_text(b));
  folder.write_file(kBulletinPageFile, bulletin_page(b));
}

std::optional<std::string> bulletin_folder(const std::string& dir, const Settings& settings) {
  const std::string& named = settings.bulletin_dir;
  if (named.empty()) return std::nullopt;
  if (named[0] == '/') return named;
  return dir + "/" + named;
}

DailyBulletins::DailyBulletins(platform::FileSystem& files, const std::string& dir)
    : settings_(settings_of(files)) {
  folder_ = bulletin_folder(dir, settings_);
}

void DailyBulletins::read(Library& lib, platform::Clock& clock) {
  if (!folder_) return;
  try {
    bulletin_ = read_bulletin(lib, clock, settings_);
  } catch (const std::exception& e) {
    fault_ = e.what();
  }
}

bool DailyBulletins::write(const OpenFolder& open) {
  if (bulletin_) {
    try {
      write_bulletins(*bulletin_, *open(*folder_), *folder_);
      std::printf("The bulletins are written in %s.\n", folder_->c_str());
    } catch (const std::exception& e) {
      fault_ = e.what();
    }
  }
  if (fault_.empty()) return true;
  std::fprintf(stderr, "brimvale: the bulletins were not written: %s\n", fault_.c_str());
  return false;
}

}  // namespace bv::host
