// The exchange's ranking of its traders: the measure they are judged on and the order
// they stand in. The R command and the board's bulletins rank alike through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bvsubs/library.h"
#include "host/market/daily.h"

namespace bv::host {

struct RankEntry {
  float networth = 0;
  float ror = 0;         // annualised rate of return, per cent
  std::uint32_t at = 0;  // the trader's place in the valuation's table
};

// Simple annualised return on the starting capital since the day of joining: per
// cent a year, a trader who joined today counted as one day in.
float annualised_return(float networth, float joined, float today);

// Best return first, then the larger net worth, then the order of the file.
inline bool ranks_before(const RankEntry& a, const RankEntry& b) {
  if (a.ror != b.ror) return a.ror > b.ror;
  if (a.networth != b.networth) return a.networth > b.networth;
  return a.at < b.at;
}

// The R command's ranking: every trader valued (value_trader_worths) on the day R
// ranks on (market_day().booking_day()), his net worth and return stored in his
// record (TR_NETWORTH, TR_ROR), and the traders in order.
//
// Promises:
// - Every figure is checked against its field before any record is written (a
//   FieldError otherwise); a record whose two figures are stored already is left
//   alone. The trader buffer is left on the last trader's record.
// - The traders stand in ranks_before's order, a strict total order over the entries
//   (the figures are finite: they fit their fields); it is worked out as far as it is
//   asked for: the first page's worth of places picked out first, the whole table
//   sorted at the first question past them.
class Ranking {
 public:
  explicit Ranking(Library& lib);

  std::size_t size() const { return entries_.size(); }
  // The trader at place (0: the best).
  const RankEntry& at(std::size_t place);
  // TR_NAME without its blanks, padded to width columns (cut to them): good until
  // the next call. A name that starts in its field's first column is handed out
  // where it is stored, its field's own blanks padding it; only one with leading
  // blanks, or a width past the field, is copied.
  std::string_view name_in(const RankEntry& e, std::size_t width);

  struct Standing {
    std::size_t place = 0;
    RankEntry entry;
  };
  // Where the trader of this record stands, if he is ranked.
  std::optional<Standing> standing_of(float record) const;

  // Places ordered at the first question: more than one page shows.
  static constexpr std::size_t kFirstPlaces = 32;

 private:
  std::string names_;  // TR_NAME of each trader as stored, one after the other (before worths_)
  std::vector<TraderWorth> worths_;
  std::vector<RankEntry> entries_;
  std::vector<RankEntry> first_;  // the first page's places, picked out before the rest
  std::size_t ordered_ = 0;       // entries_[0, ordered_) stand in their places
  std::string column_;            // name_in's copies
};

}  // namespace bv::host
