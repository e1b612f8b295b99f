/*
 * Assembles a new board's starting market from a fixed table of issues. Each table row is turned
 * into an issue plan with a generated price history, the plans go together into one market plan,
 * and data::create_market writes the market files from it. The title screens, and on request the
 * settings file, are written after that, and the directory is flushed last. The only randomness
 * comes from fixed seeds, so nothing here depends on the clock.
 */
#include "host/market/default_market.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/market_builder.h"
#include "host/board/settings.h"
#include "platform/files.h"

namespace bv::host {

namespace {

struct Listing {
  const char* ticker;
  const char* name;
  float price;
  float volatility;  // daily standard deviation of the history's random walk
};

// Prices in whole eighths, as the exchange quotes them.
constexpr Listing kListings[] = {
    {"AMR", "Amber Rail Lines", 34.25f, 0.015f},
    {"BKB", "Brookfield Bakeries", 18.5f, 0.010f},
    {"CDW", "Cedarworks Timber", 22.875f, 0.018f},
    {"DLT", "Delta Telephone", 61.0f, 0.008f},
    {"EGL", "Eagle Aircraft", 47.625f, 0.020f},
    {"FRM", "Farmstead Foods", 29.125f, 0.009f},
    {"GLD", "Goldvein Mining", 12.375f, 0.030f},
    {"HRB", "Harbor Shipping", 15.75f, 0.017f},
    {"IRN", "Ironside Steel", 26.5f, 0.019f},
    {"JNP", "Juniper Pharmaceuticals", 73.25f, 0.022f},
    {"KEY", "Keystone Insurance", 41.0f, 0.011f},
    {"LEP", "Lantern Electric Power", 23.625f, 0.007f},
    {"MRC", "Mercury Motors", 38.875f, 0.016f},
    {"NOV", "Nova Microsystems", 88.5f, 0.028f},
    {"OAK", "Oakridge Paper", 19.25f, 0.012f},
    {"PRL", "Pearl Cosmetics", 31.375f, 0.013f},
    {"QNT", "Quantum Software", 54.125f, 0.026f},
    {"RDG", "Ridgeline Oil", 44.75f, 0.021f},
    {"SLV", "Silverline Airways", 9.875f, 0.025f},
    {"TWR", "Tower Savings Bank", 27.0f, 0.010f},
};

// Rounds to the nearest eighth, with a floor of one eighth so that a price never reaches zero:
// 33.74 * 8 = 269.92 rounds to 270, giving 33.75, while 0.05 would round to 0 and becomes 0.125.
float to_eighths(float v) {
  return std::max(0.125f, std::round(v * 8.0f) / 8.0f);
}

// Sixty days of history ending at today's price: a random walk run backwards from
// it, the same for every new market so boards start alike.
data::IssuePlan make_issue(const Listing& l, unsigned seed) {
  data::IssuePlan plan;
  plan.ticker = l.ticker;
  plan.name = l.name;
  plan.price = l.price;
  plan.bias = 0;
  std::mt19937 engine(seed);
  std::normal_distribution<float> step(0.0f, l.volatility);
  float p = l.price;
  // Runs from the newest slot down to slot 0. Only the stored copy is rounded; p keeps its full
  // precision, so rounding errors don't build up over the walk.
  for (std::size_t i = data::kHistorySlots; i-- > 0;) {
    plan.history[i] = to_eighths(p);
    // Divides because a forward day multiplies by 1 + step: with a step of 0.015, a price of 34.25
    // came from about 33.74 the day before.
    p = p / (1.0f + step(engine));
  }
  plan.history[data::kHistorySlots - 1] = l.price;
  // High and low are taken from the rounded slots, today's included, so they always agree with the
  // stored history.
  plan.high = plan.low = plan.history[0];
  for (float h : plan.history) {
    plan.high = std::max(plan.high, h);
    plan.low = std::min(plan.low, h);
  }
  return plan;
}

const char* const kTitlePlain[] = {
    "",
    "            ===================================================",
    "                    B R I M V A L E     R A L L Y",
    "            ===================================================",
    "",
    "                 The Brimvale Stock Exchange is open.",
    "",
    "       Trade shares and options with $10,000 of play money, buy on",
    "       margin, sell short, and see who earns the best annualised",
    "       rate of return on the board.",
    "",
};

// The colour twin of kTitlePlain: the wording is repeated here, so a change to one must be made in
// the other.
std::string title_ansi() {
  const std::string e = "\x1b[";
  std::string t;
  t += e + "0;40m\n";
  t += "            " + e + "1;33m" + std::string(51, '\xCD') + "\n";
  t += "                    " + e + "1;37mB R I M V A L E     " + e + "1;32mR A L L Y\n";
  t += "            " + e + "1;33m" + std::string(51, '\xCD') + "\n";
  t += "\n";
  t += "                 " + e + "1;36mThe Brimvale Stock Exchange is open.\n";
  t += "\n";
  t += "       " + e + "0;37mTrade shares and options with " + e + "1;32m$10,000" + e +
       "0;37m of play money, buy on\n";
  t += "       margin, sell short, and see who earns the best annualised\n";
  t += "       rate of return on the board." + e + "0m\n";
  t += "\n";
  return t;
}

}  // namespace

void build_market(platform::FileSystem& files, int two_digit_year, bool settings, float first_day) {
  data::MarketPlan plan;
  plan.base_year = two_digit_year;
  plan.last_update = first_day;
  // Counted from 1: the newest price, at array index kHistorySlots - 1, is slot kHistorySlots.
  plan.hist_index = static_cast<int>(data::kHistorySlots);
  plan.syslog = true;
  // The seed follows the table position, so inserting or reordering listings changes the history
  // of every issue that moves.
  unsigned seed = 1;
  for (const auto& l : kListings) plan.issues.push_back(make_issue(l, seed++));
  data::create_market(files, plan);

  // The title files take their name from the default settings even when no settings file is
  // written.
  Settings defaults;
  if (settings) files.write_file(kSettingsFileName, default_settings_text());
  std::string plain;
  for (const char* line : kTitlePlain) plain += std::string(line) + "\n";
  files.write_file(defaults.title_file, plain);
  files.write_file(defaults.title_file + "G", title_ansi());
  files.sync_directory();
}

}  // namespace bv::host
