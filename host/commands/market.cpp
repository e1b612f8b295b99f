#include "host/commands/market.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/reports/exchange_report.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/listing.h"
#include "host/line/text.h"
#include "host/market/daily.h"
#include "host/market/history_slots.h"
#include "host/market/ranking.h"

namespace bv::host {

using data::RecordChannel;

void MarketCommands::quotes() {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  const int today = today_slot(s_.HIST_INDEX);
  const int yesterday = slot_before(today);
  line("Current quotes of the Brimvale Stock Exchange:", 4);
  line("Sym  Issue" + std::string(27, ' ') + "Price   Change  60d High   60d Low");
  using Item = terminal::Printer::Item;
  static constexpr terminal::MaskShape kPrice("#####.###"), kRange("######.###");
  std::string name;  // the issue's name behind two blanks: one piece
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    float price = stocks.num(data::ST_PRICE);
    float before = stocks.num(data::ST_HIST(yesterday));
    float change = before > 0.0f ? price - before : 0.0f;
    const std::string ticker = trading::ticker_of(stocks);
    name.assign("  ").append(pad(issue_name(stocks), kIssueNameWidth));
    const std::string signed_change = with_sign(change, "#####.###");
    lib_.printer().print_line({Item::file_text(ticker, 3), Item::file_text(name, 0),
                               Item::number(price, kPrice, 7),
                               Item::own_text(signed_change, gain_colour(change)),
                               Item::number(stocks.num(data::ST_HIGH), kRange, 2),
                               Item::number(stocks.num(data::ST_LOW), kRange, 4)});
  }
  line("");
}

void MarketCommands::statistics() {
  data::Channels& ch = lib_.channels();
  RecordChannel& stocks = ch[data::kStocks];
  const int today = today_slot(s_.HIST_INDEX);
  const int yesterday = slot_before(today);
  const int oldest = slot_after(today, 1);
  float sum_today = 0.0f, sum_yesterday = 0.0f, sum_oldest = 0.0f;
  float volume = 0.0f, value = 0.0f;
  int issues = 0, up = 0, down = 0, same = 0;
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    float price = stocks.num(data::ST_PRICE);
    float before = stocks.num(data::ST_HIST(yesterday));
    float outstanding = reports::shares_outstanding(stocks.num(data::ST_OUTSTANDING));
    sum_today = sum_today + price;
    sum_yesterday = sum_yesterday + (before > 0.0f ? before : price);
    float first = stocks.num(data::ST_HIST(oldest));
    sum_oldest = sum_oldest + (first > 0.0f ? first : price);
    volume = volume + outstanding;
    value = value + price * outstanding;
    ++issues;
    if (before > 0.0f && price > before)
      ++up;
    else if (before > 0.0f && price < before)
      ++down;
    else
      ++same;
  }
  float index = sum_oldest > 0.0f ? sum_today / sum_oldest * 100.0f : 100.0f;
  float index_before = sum_oldest > 0.0f ? sum_yesterday / sum_oldest * 100.0f : 100.0f;
  float change = index - index_before;
  RecordChannel& traders = ch[data::kTraders];
  traders.get(1);
  float members = std::max(0.0f, traders.num(data::TR_COUNT) - 1.0f);
  reload_trader();

  line("Brimvale Stock Exchange statistics:", 4);
  piece("   Market index (60 days ago = 100): ");
  piece(terminal::render_mask(index, "#####.##"), 7);
  piece("   change today: ");
  line(with_sign(change, "####.##"), gain_colour(change));
  piece("   Issues listed: ");
  piece(std::to_string(issues), 3);
  piece("   advancing: ");
  piece(std::to_string(up), 2);
  piece("   declining: ");
  piece(std::to_string(down), 4);
  piece("   unchanged: ");
  line(std::to_string(same), 1);
  piece("   Shares outstanding:");
  line(terminal::default_form(volume), 3);
  piece("   Market value of the shares outstanding: $");
  line(money_text(value), 2);
  piece("   Traders on the exchange: ");
  line(plain_number(members), 3);
  line("");
}

void MarketCommands::rank() {
  Ranking ranked(lib_);
  reload_trader();

  // A ranking longer than a page says first where the caller stands.
  const auto mine = ranked.standing_of(s_.TRADER_REC);
  if (ranked.size() + 3 > static_cast<std::size_t>(kPageLines))
    if (mine)
      line("You are ranked " + std::to_string(mine->place + 1) + " of " +
               std::to_string(ranked.size()) + ": net worth $" + money_text(mine->entry.networth) +
               ", return " + money_text(mine->entry.ror) + " % p.a.",  // to the cent, as the table
           7);
  line("Traders ranked by annualised rate of return:", 4);
  line("Rank  Trader" + std::string(24, ' ') + "Net Worth   ROR % p.a.");
  using Item = terminal::Printer::Item;
  static constexpr terminal::MaskShape kPlace("###"), kWorth("###########.##"),
      kReturn("##########.##");
  terminal::Printer& printer = lib_.printer();
  // The places, names and figures are all in memory by now.
  const ListingFromMemory from_memory(d_);
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const RankEntry& r = ranked.at(i);
    printer.print_line(
        {Item::number(static_cast<float>(i + 1), kPlace, 0, ".  "),
         Item::file_text(ranked.name_in(r, 25), mine && r.at == mine->entry.at ? 7 : 0),
         Item::number(r.networth, kWorth, 3), Item::number(r.ror, kReturn, gain_colour(r.ror))});
  }
  if (ranked.size() == 0) line("   No traders have joined the exchange yet.", 1);
  line("");
}

void MarketCommands::news() {
  std::vector<NewsLine> items = read_news(lib_);
  if (items.empty()) {
    line("There is no market news yet.", 1);
    return;
  }
  bool company = false, economy = false;
  for (const NewsLine& n : items) {
    if (n.company && !company) {
      line("Company news:", 3);
      company = true;
    }
    if (!n.company && !economy) {
      line("Economy news:", 3);
      economy = true;
    }
    line("   " + n.text);
  }
  line("");
}
}  // namespace bv::host
