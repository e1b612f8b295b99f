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

bool ranks_before(const RankEntry& a, const RankEntry& b) {
  if (a.ror != b.ror) return a.ror > b.ror;
  if (a.networth != b.networth) return a.networth > b.networth;
  return a.at < b.at;
}

void order_by_rank(std::vector<RankEntry>::iterator first, std::vector<RankEntry>::iterator last,
                   std::size_t traders) {
  const auto size = static_cast<std::size_t>(last - first);
  if (size < 2) return;
  // The entries in the file's order first: the ranking's own table comes so already.
  std::vector<RankEntry> in_order;
  in_order.reserve(size);
  if (std::is_sorted(first, last,
                     [](const RankEntry& a, const RankEntry& b) { return a.at < b.at; })) {
    in_order.assign(first, last);
  } else {
    std::vector<RankEntry> by_at(traders);
    std::vector<std::uint8_t> here(traders, 0);
    for (auto e = first; e != last; ++e) {
      by_at[e->at] = *e;
      here[e->at] = 1;
    }
    for (std::size_t at = 0; at < traders; ++at)
      if (here[at] != 0) in_order.push_back(by_at[at]);
  }
  // Each entry as one word: its return's bits above its place in in_order, so that the
  // words' order is the returns' order and the file's among equal returns. They are
  // sorted a byte of the return at a time, the lowest first, each pass keeping the
  // order of the one before among equal bytes; a byte that all share is passed over.
  // The high bytes take few values, so the counts are kept twice over (for the even
  // and the odd entries) and each pass puts the first half of the words from the front
  // of their bytes' ranges and the second half from the back: two chains of counts
  // that do not wait on each other.
  std::vector<std::uint64_t> words(size), spare(size);
  using Counts = std::array<std::array<std::uint32_t, 256>, 4>;
  std::array<Counts, 2> counts{};
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t key = descending_bits(in_order[i].ror);
    words[i] = std::uint64_t{key} << 32 | i;
    Counts& c = counts[i & 1];
    for (std::size_t b = 0; b < 4; ++b) ++c[b][(key >> (8 * b)) & 0xFF];
  }
  const std::size_t half = size / 2;
  for (std::size_t b = 0; b < 4; ++b) {
    const int shift = 32 + 8 * static_cast<int>(b);
    const auto byte = [shift](std::uint64_t w) { return (w >> shift) & 0xFF; };
    std::array<std::uint32_t, 256> front, back;
    std::uint32_t sum = 0;
    for (std::size_t d = 0; d < 256; ++d) {
      front[d] = sum;
      sum += counts[0][b][d] + counts[1][b][d];
      back[d] = sum;
    }
    if (back[byte(words[0])] - front[byte(words[0])] == size) continue;
    for (std::size_t i = 0, j = size; i < half; ++i) {
      const std::uint64_t low = words[i], high = words[--j];
      spare[front[byte(low)]++] = low;
      spare[--back[byte(high)]] = high;
    }
    if (size % 2 != 0) spare[front[byte(words[half])]] = words[half];
    words.swap(spare);
  }
  // Then each run of equal returns by net worth, the larger first, the file's order
  // among equal ones: such runs are few and short, and one whose net worths are in
  // order already (traders who never traded) is left as it stands.
  const auto worth_of = [&](std::uint64_t w) {
    return std::uint64_t{descending_bits(in_order[w & 0xFFFFFFFFu].networth)} << 32 |
           (w & 0xFFFFFFFFu);
  };
  const auto by_worth = [&](std::uint64_t a, std::uint64_t b) { return worth_of(a) < worth_of(b); };
  for (std::size_t from = 0; from + 1 < size;) {
    std::size_t to = from + 1;
    while (to < size && (words[to] >> 32) == (words[from] >> 32)) ++to;
    const auto run_first = words.begin() + static_cast<std::ptrdiff_t>(from);
    const auto run_last = words.begin() + static_cast<std::ptrdiff_t>(to);
    if (to - from > 1 && !std::is_sorted(run_first, run_last, by_worth))
      std::sort(run_first, run_last, by_worth);
    from = to;
  }
  for (const std::uint64_t w : words) *first++ = in_order[w & 0xFFFFFFFFu];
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
    std::partial_sort_copy(
        entries_.begin(), entries_.end(), first_.begin(), first_.end(),
        [](const RankEntry& a, const RankEntry& b) { return ranks_before(a, b); });
    return first_[place];
  }
  if (ordered_ == 0) {
    order_by_rank(entries_.begin(), entries_.end(), worths_.size());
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
