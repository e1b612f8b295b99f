#include "bvsubs/market/news.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "bvsubs/data/codec.h"

namespace bv::market {

namespace {

struct RawItem {
  std::string_view text;
  float effect;
};

constexpr RawItem kCompany[] = {
    {" reports higher quarterly earnings.", 8.0f},
    {" reports lower quarterly earnings.", -8.0f},
    {" forecasts higher quarterly earnings.", 5.0f},
    {" forecasts lower quarterly earnings.", -5.0f},
    {" reports higher year end revenues.", 8.0f},
    {" reports lower year-end revenues.", -8.0f},
    {" projects higher annual sales.", 5.0f},
    {" projects lower annual sales.", -5.0f},
    {" introduces new product line.", 6.0f},
    {" takes major product off the market.", -8.0f},
    {" settles labor dispute! Operations resume.", 5.0f},
    {" workers walk out on wildcat strike.", -5.0f},
};

constexpr RawItem kEconomy[] = {
    {"The wholesale price index falls sharply.", 8.0f},
    {"The wholesale price index rises sharply.", -8.0f},
    {"The wholesale price index falls slightly.", 3.0f},
    {"The wholesale price index rises slightly,", -3.0f},
    {"The Fed reports lower unemployment figures.", 3.0f},
    {"The Fed reports higher unemployment figures.", -3.0f},
    {"The Fed reports a sharp rise in unemployment.", 5.0f},
    {"The Fed reports a sharp drop in unemployment.", -5.0f},
    {"Housing starts for latest month rise sharply.", 8.0f},
    {"Housing starts for latest month fall sharply.", -8.0f},
    {"Housing starts for latest month rise slightly.", 3.0f},
    {"Housing starts for latest month fall slightly.", -3.0f},
    {"Oil prices fall sharply on international markets.", 5.0f},
    {"Oil prices rise sharply on international markets.", -5.0f},
};

template <std::size_t N>
constexpr bool fit(const RawItem (&table)[N], std::size_t width) {
  for (const RawItem& item : table)
    if (item.text.size() > width) return false;
  return true;
}
static_assert(std::size(kCompany) == 12 && fit(kCompany, kCompanyNewsWidth));
static_assert(std::size(kEconomy) == 14 && fit(kEconomy, kEconomyNewsWidth));

template <std::size_t N>
std::array<NewsItem, N> padded(const RawItem (&table)[N], std::size_t width) {
  std::array<NewsItem, N> out;
  for (std::size_t i = 0; i < N; ++i)
    out[i] = NewsItem{data::text_pad(table[i].text, width), table[i].effect};
  return out;
}

}  // namespace

std::span<const NewsItem> News::company_news() {
  static const std::array<NewsItem, 12> table = padded(kCompany, kCompanyNewsWidth);
  return table;
}

std::span<const NewsItem> News::economy_news() {
  static const std::array<NewsItem, 14> table = padded(kEconomy, kEconomyNewsWidth);
  return table;
}

void News::DAILY() {
  draw(company_news());
}

void News::GNEWS() {
  draw(economy_news());
}

void News::draw(std::span<const NewsItem> table) {
  s_.RND_LIMIT = static_cast<float>(table.size());
  random_.XRND();
  // XRND keeps the value within 1..RND_LIMIT for any r in [0, 1); a generator that
  // broke that contract must not index outside the table.
  float k = s_.RND_VALUE;
  if (!(k >= 1.0f && k <= static_cast<float>(table.size())))
    throw std::out_of_range("news item " + std::to_string(k) + " does not exist");
  const NewsItem& item = table[static_cast<std::size_t>(k) - 1];
  s_.OUT_TEXT = item.text;
  s_.NEWS_EFFECT = item.effect;
}

}  // namespace bv::market
