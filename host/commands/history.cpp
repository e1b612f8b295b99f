#include "host/commands/history.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/listing.h"
#include "host/line/text.h"
#include "host/market/history_slots.h"

namespace bv::host {

using data::RecordChannel;

namespace {

constexpr int kChartRows = 15;
constexpr int kChartLevels = 2 * kChartRows;  // two half-cells a row
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';

}  // namespace

std::vector<float> HistoryCommands::history(float issue) {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(issue);
  const int today = today_slot(s_.HIST_INDEX);
  std::vector<float> h;
  for (int k = 1; k <= static_cast<int>(data::kHistorySlots); ++k)
    h.push_back(stocks.num(data::ST_HIST(slot_after(today, k))));
  return h;
}

void HistoryCommands::analyse() {
  auto issue = ask_issue("Ticker symbol of the issue to analyse? ");
  if (!issue) return;
  std::vector<float> h = history(*issue);
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const std::string tick = trading::ticker_of(stocks);
  const float today = h.back();

  piece("History of ");
  piece(tick, 3);
  line(" " + issue_name(stocks) + ", the last 60 market days:");
  line("   Price today:          " + terminal::render_mask(today, "####.###"));
  auto change = [&](const char* label, float then) {
    piece(label);
    if (then <= 0.0f) {
      line("      n/a", 1);
      return;
    }
    float diff = today - then;
    float pct = diff / then * 100.0f;
    piece("$" + with_sign(diff, "#####.###"), gain_colour(diff));
    line("  (" + with_sign(pct, "####.##") + "%)", gain_colour(diff));
  };
  change("   Change over  5 days: ", h[h.size() - 6]);
  change("   Change over 20 days: ", h[h.size() - 21]);
  change("   Change over 60 days: ", h.front());

  float high = 0.0f, low = 0.0f, sum = 0.0f;
  int known = 0;
  for (float p : h) {
    if (p <= 0.0f) continue;
    high = known == 0 ? p : std::max(high, p);
    low = known == 0 ? p : std::min(low, p);
    sum = sum + p;
    ++known;
  }
  float mean = known > 0 ? sum / static_cast<float>(known) : 0.0f;
  piece("   60-day high: ");
  piece(terminal::render_mask(high, "####.###"), 2);
  piece("   low: ");
  piece(terminal::render_mask(low, "####.###"), 4);
  piece("   mean: ");
  line(terminal::render_mask(mean, "####.###"), 7);

  // Volatility: the sample standard deviation of the daily changes in per cent.
  std::vector<float> daily;
  for (std::size_t i = 1; i < h.size(); ++i)
    if (h[i - 1] > 0.0f && h[i] > 0.0f) daily.push_back((h[i] - h[i - 1]) / h[i - 1] * 100.0f);
  piece("   Volatility:     ");
  if (daily.size() < 2) {
    line("n/a", 1);
  } else {
    float total = 0.0f;
    for (float c : daily) total = total + c;
    float avg = total / static_cast<float>(daily.size());
    float squares = 0.0f;
    for (float c : daily) squares = squares + (c - avg) * (c - avg);
    float sd = std::sqrt(squares / static_cast<float>(daily.size() - 1));
    piece(terminal::render_mask(sd, "###.##") + "%", 3);
    line(" a day (standard deviation of the daily changes)");
  }
  line("");
}

void HistoryCommands::graph() {
  auto issue = ask_issue("Ticker symbol of the issue to chart? ");
  if (!issue) return;
  std::vector<float> h = history(*issue);
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const std::string tick = trading::ticker_of(stocks);
  float high = 0.0f, low = 0.0f;
  bool any = false;
  for (float p : h) {
    if (p <= 0.0f) continue;
    high = any ? std::max(high, p) : p;
    low = any ? std::min(low, p) : p;
    any = true;
  }
  const float range = high - low;
  // Each day's height in half-cells, 1..30 (0: no price that day).
  std::vector<int> level(h.size(), 0);
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i] <= 0.0f) continue;
    level[i] = range > 0.0f
                   ? 1 + static_cast<int>(std::floor(
                             (h[i] - low) / range * static_cast<float>(kChartLevels - 1) + 0.5f))
                   : kChartRows;
  }
  const bool blocks = s_.GRAPHICS_MODE == 1.0f;

  piece("Price history of ");
  piece(tick, 3);
  line(" " + issue_name(stocks) + ", the last 60 market days:");
  for (int row = 0; row < kChartRows; ++row) {
    const int top = kChartLevels - 2 * row;  // the row's upper half-cell
    std::string label(9, ' ');
    if (row % 2 == 0) {
      float at = range > 0.0f ? low + range * static_cast<float>(top - 1) /
                                          static_cast<float>(kChartLevels - 1)
                              : high;
      label = terminal::render_mask(at, "####.###") + " ";
    }
    piece(label + "|");
    std::string run;
    int run_colour = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
      char c = ' ';
      if (blocks) {
        if (level[i] >= top)
          c = kFullBlock;
        else if (level[i] == top - 1)
          c = kLowerHalf;
      } else if (level[i] == top || level[i] == top - 1) {
        c = '*';
      }
      int colour = c == ' ' ? 0 : (i > 0 && h[i] < h[i - 1] ? 4 : 2);
      if (colour != run_colour && !run.empty()) {
        piece(run, run_colour);
        run.clear();
      }
      run_colour = colour;
      run += c;
    }
    // Trailing blanks are left off the line.
    std::size_t keep = run.find_last_not_of(' ');
    run = keep == std::string::npos ? "" : run.substr(0, keep + 1);
    line(run, run.empty() ? 0 : run_colour);
  }
  line("         +" + std::string(h.size(), '-'));
  line("          60 days ago" + std::string(h.size() - 24, ' ') + "today");
  piece("   High ");
  piece(trim_blanks(terminal::render_mask(high, "####.###")), 2);
  piece("   Low ");
  piece(trim_blanks(terminal::render_mask(low, "####.###")), 4);
  piece("   Today ");
  line(trim_blanks(terminal::render_mask(h.back(), "####.###")), 7);
  line("");
}
}  // namespace bv::host
