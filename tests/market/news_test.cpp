/*
 * Scripts the random draws behind DAILY and GNEWS and checks which news item each draw leaves in
 * the shared State. A scripted fraction enters the fake source, Random turns it into RND_VALUE,
 * and News uses that number to fill OUT_TEXT and NEWS_EFFECT. The tables below hold the expected
 * items in draw order, so draw k belongs to entry k - 1. The public tables of News are held
 * against the same entries, which ties both routes to one order.
 */
#include "bvsubs/market/news.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"

namespace bv::market {
namespace {

struct Expected {
  const char* text;  // without its padding
  float effect;
};

// Order matters here: moving an entry changes the draw that is expected to yield it.
constexpr Expected kCompany[] = {
    {" reports higher quarterly earnings.", 8},
    {" reports lower quarterly earnings.", -8},
    {" forecasts higher quarterly earnings.", 5},
    {" forecasts lower quarterly earnings.", -5},
    {" reports higher year end revenues.", 8},
    {" reports lower year-end revenues.", -8},
    {" projects higher annual sales.", 5},
    {" projects lower annual sales.", -5},
    {" introduces new product line.", 6},
    {" takes major product off the market.", -8},
    {" settles labor dispute! Operations resume.", 5},
    {" workers walk out on wildcat strike.", -5},
};

// The longest of these texts has 49 characters, so each drawn item ends in at least two spaces at
// the width of 51.
constexpr Expected kEconomy[] = {
    {"The wholesale price index falls sharply.", 8},
    {"The wholesale price index rises sharply.", -8},
    {"The wholesale price index falls slightly.", 3},
    {"The wholesale price index rises slightly,", -3},
    {"The Fed reports lower unemployment figures.", 3},
    {"The Fed reports higher unemployment figures.", -3},
    {"The Fed reports a sharp rise in unemployment.", 5},
    {"The Fed reports a sharp drop in unemployment.", -5},
    {"Housing starts for latest month rise sharply.", 8},
    {"Housing starts for latest month fall sharply.", -8},
    {"Housing starts for latest month rise slightly.", 3},
    {"Housing starts for latest month fall slightly.", -3},
    {"Oil prices fall sharply on international markets.", 5},
    {"Oil prices rise sharply on international markets.", -5},
};

// Members are built in the order they stand, so State, clock and source must come before random,
// and random before news.
struct NewsRig {
  State s;
  testing::FakeClock clock;
  testing::FakeRandom source;
  Random random{s, clock, source};
  News news{s, random};
};

// The drawn text is the item's text followed by nothing but spaces, width in all.
void expect_padded(const std::string& got, const std::string& text, std::size_t width) {
  // A wrong width ends only this helper, not the calling test. A text that fills the width passes
  // the last check, since a search starting at the end finds nothing.
  ASSERT_EQ(got.size(), width);
  EXPECT_EQ(got.substr(0, text.size()), text);
  EXPECT_EQ(got.find_first_not_of(' ', text.size()), std::string::npos) << '"' << got << '"';
}

TEST(NewsDraw, EveryCompanyItemComesWithItsNumberTextAndEffect) {
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    NewsRig rig;
    // Aims at the middle of item k's share, away from rounding at its edges: k = 7 gives 6.5 / 12,
    // which scales back to 6.5 and draws 7.
    rig.source.push((static_cast<float>(k) - 0.5f) / 12.0f);
    // A stale limit that DAILY must replace with 12 before it draws.
    rig.s.RND_LIMIT = 3;
    rig.news.DAILY();
    EXPECT_EQ(rig.s.RND_LIMIT, 12.0f);
    EXPECT_EQ(rig.s.RND_VALUE, static_cast<float>(k));
    expect_padded(rig.s.OUT_TEXT, kCompany[k - 1].text, 42);
    EXPECT_EQ(rig.s.OUT_TEXT[0], ' ');
    EXPECT_EQ(rig.s.NEWS_EFFECT, kCompany[k - 1].effect);
    EXPECT_EQ(News::company_news()[k - 1].text, rig.s.OUT_TEXT);
    EXPECT_EQ(News::company_news()[k - 1].effect, kCompany[k - 1].effect);
  }
  EXPECT_EQ(News::company_news().size(), 12u);
}

TEST(NewsDraw, EveryEconomyItemComesWithItsNumberTextAndEffect) {
  for (int k = 1; k <= 14; ++k) {
    SCOPED_TRACE(k);
    NewsRig rig;
    rig.source.push((static_cast<float>(k) - 0.5f) / 14.0f);
    rig.news.GNEWS();
    EXPECT_EQ(rig.s.RND_LIMIT, 14.0f);
    EXPECT_EQ(rig.s.RND_VALUE, static_cast<float>(k));
    expect_padded(rig.s.OUT_TEXT, kEconomy[k - 1].text, 51);
    EXPECT_EQ(rig.s.NEWS_EFFECT, kEconomy[k - 1].effect);
    EXPECT_EQ(News::economy_news()[k - 1].text, rig.s.OUT_TEXT);
    EXPECT_EQ(News::economy_news()[k - 1].effect, kEconomy[k - 1].effect);
  }
  EXPECT_EQ(News::economy_news().size(), 14u);
}

TEST(NewsDraw, ExactTextsAtTheEdgesOfTheTables) {
  NewsRig rig;
  // Leftover text must be replaced by the item, not put in front of it.
  rig.s.OUT_TEXT = "a line waiting to be printed";
  rig.source.push(9.5f / 12.0f);  // item 10
  rig.news.DAILY();
  EXPECT_EQ(rig.s.OUT_TEXT, " takes major product off the market.      ");
  EXPECT_EQ(rig.s.NEWS_EFFECT, -8.0f);

  rig.source.push(10.5f / 12.0f);  // item 11 fills the width without padding
  rig.news.DAILY();
  EXPECT_EQ(rig.s.OUT_TEXT, " settles labor dispute! Operations resume.");

  rig.source.push(0.99999994f);  // the largest r still draws the last item
  rig.news.GNEWS();
  EXPECT_EQ(rig.s.RND_VALUE, 14.0f);
  EXPECT_EQ(rig.s.OUT_TEXT, "Oil prices rise sharply on international markets.  ");

  rig.source.push(0.0f);
  rig.news.GNEWS();
  EXPECT_EQ(rig.s.OUT_TEXT, "The wholesale price index falls sharply.           ");
  EXPECT_EQ(rig.s.NEWS_EFFECT, 8.0f);
  // Four calls, four draws: an item costs exactly one random number.
  EXPECT_EQ(rig.source.draws, 4);
}

}  // namespace
}  // namespace bv::market
