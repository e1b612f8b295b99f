#include "host/market/ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/trading/account.h"

namespace bv::host {

float annualised_return(float networth, float joined, float today) {
  float days = std::max(today - joined, 1.0f);
  return (networth - trading::kStartingCash) / trading::kStartingCash * 365.0f / days * 100.0f;
}

Ranking::Ranking(Library& lib) : worths_(value_trader_worths(lib, &names_)) {
  const float today = market_day(lib).booking_day();
  entries_.reserve(worths_.size());
  // The two figures of each trader as their fields store them.
  static_assert(data::TR_NETWORTH.width == 4 && data::TR_ROR.width == 4);
  std::vector<std::array<std::uint8_t, 8>> stored(worths_.size());
  for (std::size_t i = 0; i < worths_.size(); ++i) {
    const TraderWorth& t = worths_[i];
    float ror = annualised_return(t.networth, t.joined, today);
    // Both must fit their fields before any record is written.
    data::mbf_encode(t.networth, stored[i].data());
    data::mbf_encode(ror, stored[i].data() + 4);
    entries_.push_back({t.networth, ror, static_cast<std::uint32_t>(i)});
  }
  // Each record looked at where it lies; the records whose figures differ are stored
  // a run of neighbours at a time, just those bytes (the two fields side by side),
  // the rest of each record as it is.
  static_assert(data::TR_ROR.offset == data::TR_NETWORTH.offset + 4);
  constexpr std::size_t kAt = data::TR_NETWORTH.offset;
  if (worths_.empty()) return;
  data::RecordChannel& traders = lib.channels()[data::kTraders];
  const long first = 2, last = first + static_cast<long>(worths_.size()) - 1;
  std::vector<std::uint8_t> differs(worths_.size());
  std::size_t i = 0;  // the record want() looks at: they come in turn
  traders.scan(
      first, last,
      [&](const data::RecordBytes& r) {
        differs[i] = std::memcmp(r.data() + kAt, stored[i].data(), 8) != 0;
        ++i;
        return false;
      },
      [](long) { return false; });
  for (std::size_t from = 0; from < differs.size();) {
    if (differs[from] == 0) {
      ++from;
      continue;
    }
    std::size_t to = from;
    while (to < differs.size() && differs[to] != 0) ++to;
    traders.put_parts(static_cast<float>(first + static_cast<long>(from)),
                      static_cast<long>(to - from), kAt, stored[from].data(), 8);
    from = to;
  }
  // The buffer on the last trader's record, as stored now.
  traders.get(static_cast<float>(last));
}

const RankEntry& Ranking::at(std::size_t place) {
  if (place < first_.size()) return first_[place];
  if (ordered_ == 0 && place < kFirstPlaces && entries_.size() > kFirstPlaces) {
    // The first page's places picked out, the table left in the file's order for the rest.
    first_.resize(kFirstPlaces);
    std::partial_sort_copy(entries_.begin(), entries_.end(), first_.begin(), first_.end(),
                           ranks_before);
    return first_[place];
  }
  if (ordered_ == 0) {
    std::sort(entries_.begin(), entries_.end(), ranks_before);
    ordered_ = entries_.size();  // first_ stays: the same places, in the same order
  }
  return entries_[place];
}

std::string_view Ranking::name_in(const RankEntry& e, std::size_t width) {
  const std::size_t field = data::TR_NAME.width;
  std::string_view name = std::string_view(names_).substr(e.at * field, field);
  // Trailing blanks in the field are the padding already.
  if (width <= field && (name.empty() || name.front() != ' ')) return name.substr(0, width);
  const std::size_t first = name.find_first_not_of(' ');
  name = first == std::string_view::npos ? std::string_view() : name.substr(first);
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  column_.assign(name.substr(0, width));
  column_.resize(width, ' ');
  return column_;
}

std::optional<Ranking::Standing> Ranking::standing_of(float record) const {
  for (const RankEntry& mine : entries_) {
    if (worths_[mine.at].record != record) continue;
    Standing s{0, mine};
    for (const RankEntry& e : entries_) s.place += ranks_before(e, mine);
    return s;
  }
  return std::nullopt;
}

}  // namespace bv::host
