// The ranking stores each trader's net worth and return in his record: just those two
// fields, and only in the records where they differ from what is stored.
#include "host/market/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bvsubs/data/codec.h"
#include "host/fake_dialogue.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using Bytes = std::vector<std::uint8_t>;

// The order traders stand in: the better return, then the larger net worth, then the
// file's order; the two zeros are equal figures, and a last bit counts.
TEST(Ranking, OrderIsReturnThenNetWorthThenTheFilesOrder) {
  const std::vector<RankEntry> table = {
      {10.0f, 0.0f, 0},   {10.0f, -0.0f, 1},
      {250.0f, 12.5f, 2}, {100.0f, 12.5f, 3},
      {-5.0f, -12.5f, 4}, {5.0f, -12.5f, 5},
      {0.0f, -0.0f, 6},   {1e9f, 99.99f, 7},
      {0.5f, 100.0f, 8},  {std::nextafter(100.0f, 200.0f), 12.5f, 9},
      {-0.0f, 0.0f, 10},
  };
  std::vector<RankEntry> ordered = table;
  std::sort(ordered.begin(), ordered.end(), ranks_before);
  std::vector<std::uint32_t> places;
  for (const RankEntry& e : ordered) places.push_back(e.at);
  EXPECT_EQ(places, (std::vector<std::uint32_t>{8, 7, 2, 9, 3, 0, 1, 6, 10, 5, 4}));
}

TEST(Ranking, StoresEachTradersFiguresAndNothingElse) {
  FakeDialogue d;
  constexpr int kTraders = 12;
  for (int i = 0; i < kTraders; ++i)
    d.trader(2.0f + static_cast<float>(i), "TRADER " + std::to_string(i),
             8000.0f + 500.0f * static_cast<float>(i), 0.0f, 1.0f);
  for (int i = 0; i < 6; ++i)
    d.holding(2.0f + static_cast<float>(i), 3.0f + static_cast<float>(2 * i), 2.0f,
              static_cast<float>(10 * i - 20), 12.5f);
  Library& lib = d.lib();
  data::RecordChannel& traders = lib.channels()[data::kTraders];
  auto file = [&] {
    std::vector<Bytes> records;
    for (int r = 2; r <= kTraders + 1; ++r) {
      traders.get(static_cast<float>(r));
      records.push_back(traders.buffer());
    }
    return records;
  };
  constexpr std::size_t kAt = data::TR_NETWORTH.offset, kEnd = data::TR_ROR.offset + 4;

  // Every record's figures stored, then a few traders' cash changed: records 5, 6
  // and 10 (a run of two and a lone one) are the ones whose figures differ now.
  { Ranking first(lib); }
  for (int r : {5, 6, 10}) {
    traders.get(static_cast<float>(r));
    traders.set(data::TR_CASH, traders.num(data::TR_CASH) + 1250.0f);
    traders.put(static_cast<float>(r));
  }
  const std::vector<Bytes> before = file();
  Ranking ranking(lib);
  EXPECT_EQ(traders.buffer(), file().back());  // left on the last trader's record, as stored

  const std::vector<Bytes> after = file();
  for (int i = 0; i < kTraders; ++i) {
    const float record = 2.0f + static_cast<float>(i);
    SCOPED_TRACE("record " + std::to_string(static_cast<int>(record)));
    const Bytes& was = before[static_cast<std::size_t>(i)];
    const Bytes& now = after[static_cast<std::size_t>(i)];
    const auto standing = ranking.standing_of(record);
    ASSERT_TRUE(standing.has_value());
    std::array<std::uint8_t, 8> figures{};
    data::mbf_encode(standing->entry.networth, figures.data());
    data::mbf_encode(standing->entry.ror, figures.data() + 4);
    EXPECT_EQ(Bytes(now.begin() + kAt, now.begin() + kEnd), Bytes(figures.begin(), figures.end()));
    EXPECT_EQ(Bytes(now.begin(), now.begin() + kAt), Bytes(was.begin(), was.begin() + kAt));
    EXPECT_EQ(Bytes(now.begin() + kEnd, now.end()), Bytes(was.begin() + kEnd, was.end()));
    const bool changed = record == 5.0f || record == 6.0f || record == 10.0f;
    EXPECT_EQ(now != was, changed);
  }
}

// A name is handed out trimmed of its blanks and padded (or cut) to the width asked
// for, whether it comes straight from its stored field or must be copied.
TEST(Ranking, NamesComeTrimmedAndPaddedToTheirColumn) {
  FakeDialogue d;
  const std::vector<std::string> names = {"PLAIN", "  LEADING BLANKS", "A NAME OF ALL 25 COLUMNS!",
                                          "", "TRAILING   "};
  for (std::size_t i = 0; i < names.size(); ++i)
    d.trader(2.0f + static_cast<float>(i), names[i], 9000.0f + 100.0f * static_cast<float>(i), 0.0f,
             1.0f);
  Ranking ranking(d.lib());
  struct Case {
    std::size_t trader, width;
    std::string shown;
  };
  const Case cases[] = {
      {0, 25, "PLAIN                    "},
      {0, 3, "PLA"},
      {0, 30, "PLAIN                         "},
      {1, 25, "LEADING BLANKS           "},
      {1, 7, "LEADING"},
      {2, 25, "A NAME OF ALL 25 COLUMNS!"},
      {2, 10, "A NAME OF "},
      {2, 27, "A NAME OF ALL 25 COLUMNS!  "},
      {3, 25, std::string(25, ' ')},
      {3, 0, ""},
      {4, 12, "TRAILING    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(names[c.trader] + " in " + std::to_string(c.width));
    const auto standing = ranking.standing_of(2.0f + static_cast<float>(c.trader));
    ASSERT_TRUE(standing.has_value());
    EXPECT_EQ(std::string(ranking.name_in(standing->entry, c.width)), c.shown);
  }
}

// More traders than the first page's places: the places asked for in turn are those
// that each trader's standing counts, the first page's the same once the rest is ordered,
// and traders of equal figures stand in the file's order.
TEST(Ranking, HandsOutThePlacesTheStandingsCountPastTheFirstPage) {
  FakeDialogue d;
  constexpr int kTraders = 70;
  for (int i = 0; i < kTraders; ++i)
    d.trader(2.0f + static_cast<float>(i), "TRADER " + std::to_string(i),
             8000.0f + 250.0f * static_cast<float>(i % 13), 0.0f, static_cast<float>(i % 4));
  Ranking ranking(d.lib());
  ASSERT_EQ(ranking.size(), static_cast<std::size_t>(kTraders));
  std::vector<std::uint32_t> table_place(kTraders);
  for (int i = 0; i < kTraders; ++i) {
    const auto standing = ranking.standing_of(2.0f + static_cast<float>(i));
    ASSERT_TRUE(standing.has_value());
    table_place[standing->place] = standing->entry.at;
  }
  const RankEntry first = ranking.at(0);
  for (std::size_t place = 0; place < table_place.size(); ++place)
    EXPECT_EQ(ranking.at(place).at, table_place[place]) << "place " << place;
  EXPECT_EQ(ranking.at(0).at, first.at);
  EXPECT_EQ(ranking.at(Ranking::kFirstPlaces - 1).at, table_place[Ranking::kFirstPlaces - 1]);
}

}  // namespace
}  // namespace bv::host
