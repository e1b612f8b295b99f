// News draws: DAILY picks a company item (a predicate the caller puts an issuer's
// name in front of), GNEWS an economy item (a full sentence). Each item is a fixed
// text and a signed effect number.
//
// Promises: a draw sets RND_LIMIT to the table's size (12 or 14), calls XRND and
// leaves the item's number in RND_VALUE, its text padded with spaces to exactly 42
// (company) or 51 (economy) characters in OUT_TEXT, replacing whatever was there,
// and its effect in NEWS_EFFECT. Nothing is printed, no file or price is touched.
// The tables are constant and readable by the host, item k at index k - 1.
#pragma once

#include <span>
#include <string>

#include "bvsubs/market/random.h"
#include "bvsubs/state.h"

namespace bv::market {

struct NewsItem {
  std::string text;  // padded to the table's width
  float effect;
};

inline constexpr std::size_t kCompanyNewsWidth = 42;
inline constexpr std::size_t kEconomyNewsWidth = 51;

class News {
 public:
  News(State& state, Random& random) : s_(state), random_(random) {}

  void DAILY();
  void GNEWS();

  static std::span<const NewsItem> company_news();
  static std::span<const NewsItem> economy_news();

 private:
  void draw(std::span<const NewsItem> table);
  State& s_;
  Random& random_;
};

}  // namespace bv::market
