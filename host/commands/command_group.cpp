#include "host/commands/command_group.h"

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/print.h"
#include "host/commands/questions.h"
#include "host/line/text.h"
#include "host/market/system_log.h"

namespace bv::host {

using data::RecordChannel;

CommandGroup::CommandGroup(Dialogue& d) : d_(d), lib_(d.lib()), s_(d.lib().state()) {}

void CommandGroup::refuse(const std::string& text) {
  d_.drop_stacked();
  d_.say(text, 4);
}

void CommandGroup::log(const std::string& text) {
  log_line(lib_, text);
}

void CommandGroup::piece(std::string_view text, int colour) {
  print_piece(lib_, text, colour);
}

void CommandGroup::line(std::string_view text, int colour) {
  print_line(lib_, text, colour);
}

void CommandGroup::reload_trader() {
  lib_.channels()[data::kTraders].get(s_.TRADER_REC);
}

std::optional<float> CommandGroup::find_issue(const std::string& ticker) {
  if (ticker.empty() || ticker.size() > 3) return std::nullopt;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    std::string t = trading::ticker_of(stocks);
    if (trim_blanks(t) == ticker) return static_cast<float>(r);
  }
  return std::nullopt;
}

std::optional<float> CommandGroup::ask_issue(const std::string& prompt) {
  return ask_until<float>(
      d_, prompt,
      [](const std::string& ticker) {
        return "There is no issue with the symbol \"" + ticker +
               "\" on the exchange (C lists the issues).";
      },
      [this](const std::string& ticker) { return find_issue(ticker); });
}

std::optional<int> CommandGroup::ask_count(const std::string& prompt, int lo, int hi,
                                           const std::string& what) {
  return ask_until<int>(d_, prompt,
                        "Please give a number of " + what + " from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ".",
                        [&](const std::string& word) { return whole_number(word, lo, hi); });
}
}  // namespace bv::host
