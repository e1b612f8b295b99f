// The ranking's order without comparisons: the same order ranks_before gives, ties
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "host/market/ranking.h"

namespace bv::host {
namespace {

TEST(RankOrder, OrdersAsRanksBeforeThroughTiesSignsAndZeros) {
  const float big = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // Returns and net worths of either sign, equal returns told apart by net worth,
  // equal figures by the file's order, and the two zeros, which compare equal.
  const std::vector<std::pair<float, float>> figures = {
      {0.0f, 10.0f},
      {-0.0f, 10.0f},
      {0.0f, -0.0f},
      {-0.0f, 0.0f},
      {12.5f, 100.0f},
      {12.5f, 250.0f},
      {12.5f, 100.0f},
      {-12.5f, 5.0f},
      {-12.5f, -5.0f},
      {-3.0f, 1e6f},
      {big, 1.0f},
      {-big, 1.0f},
      {tiny, 0.0f},
      {-tiny, 0.0f},
      {1.0f, big},
      {1.0f, -big},
      {1.0f, tiny},
      {1.0f, -tiny},
      {1.0f, 0.0f},
      {1.0f, -0.0f},
      {100.0f, 25000.0f},
      {99.99f, 1e9f},
      {-100.0f, 0.5f},
      {0.0f, 10.0f},
      // Figures a last bit apart.
      {12.5f, std::nextafter(100.0f, 200.0f)},
      {std::nextafter(12.5f, 0.0f), 100.0f},
      {-12.5f, std::nextafter(-5.0f, 0.0f)},
      {std::nextafter(-12.5f, 0.0f), 5.0f},
  };
  std::vector<RankEntry> entries;
  for (std::size_t i = 0; i < figures.size(); ++i)
    entries.push_back({figures[i].second, figures[i].first, static_cast<std::uint32_t>(i)});
  // The file's order is not the entries' order in the table.
  std::reverse(entries.begin(), entries.end());

  std::vector<RankEntry> by_comparison = entries;
  std::sort(by_comparison.begin(), by_comparison.end(), ranks_before);
  std::vector<RankEntry> ordered = entries;
  order_by_rank(ordered.begin(), ordered.end(), figures.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(ordered[i].at, by_comparison[i].at) << "place " << i;
  // A part of the table, as the ranking orders what its first page left.
  std::vector<RankEntry> rest(entries.begin() + 5, entries.end());
  std::vector<RankEntry> rest_compared = rest;
  std::sort(rest_compared.begin(), rest_compared.end(), ranks_before);
  order_by_rank(rest.begin(), rest.end(), figures.size());
  for (std::size_t i = 0; i < rest.size(); ++i)
    EXPECT_EQ(rest[i].at, rest_compared[i].at) << "place " << i;
}

// The ranking's own table comes in the file's order: long runs of equal returns, in
// and out of net worth's order, and equal figures throughout.
TEST(RankOrder, OrdersATableInTheFilesOrderThroughLongRunsOfEqualReturns) {
  std::mt19937 draw(19);
  const std::vector<float> returns = {0.0f, -0.0f, 12.5f, -3.0f, 250.0f};
  const std::vector<float> worths = {10000.0f, 9999.5f, 25000.0f, 0.0f, -0.0f, -40.0f};
  for (const bool all_untouched : {false, true}) {
    std::vector<RankEntry> table;
    for (std::uint32_t at = 0; at < 3000; ++at) {
      const bool odd_one = draw() % 7 == 0;
      table.push_back(all_untouched ? RankEntry{10000.0f, 0.0f, at}
                      : odd_one     ? RankEntry{static_cast<float>(draw() % 100000) * 0.25f,
                                            static_cast<float>(draw() % 2000) * 0.125f - 100.0f, at}
                                    : RankEntry{worths[draw() % worths.size()],
                                            returns[draw() % returns.size()], at});
    }
    std::vector<RankEntry> by_comparison = table;
    std::sort(by_comparison.begin(), by_comparison.end(), ranks_before);
    order_by_rank(table.begin(), table.end(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
      ASSERT_EQ(table[i].at, by_comparison[i].at) << "place " << i;
  }
}

}  // namespace
}  // namespace bv::host
