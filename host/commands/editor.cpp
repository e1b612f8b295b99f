#include "host/commands/editor.h"

#include <algorithm>
#include <cmath>

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/listing.h"
#include "host/commands/questions.h"
#include "host/line/text.h"
#include "host/market/history_slots.h"
#include "host/market/system_log.h"
#include "host/market/trading_rules.h"

namespace bv::host {

using data::RecordChannel;
using trading::StagedRecord;

namespace {

constexpr int kMaxBiasEdit = static_cast<int>(kMaxBias);

// A price the exchange can quote: whole eighths from 0.125 to its highest price.
std::optional<float> quotable(const std::string& word) {
  auto v = number_of(word);
  if (!v) return std::nullopt;
  float e = std::floor(*v * 8.0f + 0.5f) / 8.0f;
  if (e < 0.125f || e > kMaxPrice) return std::nullopt;
  return e;
}

}  // namespace

void EditorCommands::editor() {
  if (!d_.is_sysop()) {
    refuse("The Brimvale editor is for the sysop only.");
    return;
  }
  auto menu = [this] {
    line("Brimvale editor:", 4);
    line("   N - an issue's name     P - an issue's price    B - an issue's option bias");
    line("   C - a trader's cash     A - add an issue        L - system log on or off");
    line("   R - read the system log                         Q - leave the editor");
  };
  menu();
  for (;;) {
    std::string word = d_.ask("Editor command (? for the list)? ");
    if (word.empty() || word == "Q") return;
    if (word == "?")
      menu();
    else if (word == "N" || word == "P" || word == "B")
      edit_issue(word);
    else if (word == "C")
      edit_cash();
    else if (word == "A")
      add_issue();
    else if (word == "L")
      switch_log();
    else if (word == "R")
      read_log();
    else
      refuse("There is no editor command \"" + word + "\".");
  }
}

void EditorCommands::edit_issue(const std::string& what) {
  auto issue = ask_issue("Ticker symbol of the issue? ");
  if (!issue) return;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  const std::string tick = trading::ticker_of(stocks);
  // The record is read again after the question: another node may have written it
  // while the sysop was typing.
  std::string name;
  std::optional<float> price;
  std::optional<int> bias;
  if (what == "N") {
    name = trim_blanks(
        d_.ask_text("New name of " + tick + " (up to 28 characters)? ", kIssueNameWidth));
    if (name.empty()) return;
  } else if (what == "P") {
    price = ask_price("New price of " + tick + "? ");
    if (!price) return;
  } else {
    bias = ask_count("New option bias of " + tick + " in eighths? ", -kMaxBiasEdit, kMaxBiasEdit,
                     "eighths");
    if (!bias) return;
  }
  stocks.get(*issue);
  StagedRecord r(stocks);
  std::string done;
  if (what == "N") {
    r.set(data::ST_NAME, tick + " " + name);
    done = tick + " is now named " + name;
  } else if (what == "P") {
    const int today = today_slot(s_.HIST_INDEX);
    float low = r.num(data::ST_LOW);
    r.set(data::ST_PRICE, *price);
    r.set(data::ST_HIST(today), *price);
    r.set(data::ST_HIGH, std::max(r.num(data::ST_HIGH), *price));
    r.set(data::ST_LOW, low > 0.0f ? std::min(low, *price) : *price);
    done = tick + " is now priced at " + plain_number(*price);
  } else {
    r.set(data::ST_BIAS, static_cast<float>(*bias));
    done = tick + " now has an option bias of " + std::to_string(*bias);
  }
  r.put(stocks, *issue);
  d_.say(done + ".", 2);
  log("Editor: " + done);
}

std::optional<float> EditorCommands::ask_price(const std::string& prompt) {
  return ask_until<float>(
      d_, prompt, "Please give a price from 0.125 to " + plain_number(kMaxPrice) + ".", quotable);
}

void EditorCommands::edit_cash() {
  std::string name = upper(trim_blanks(d_.ask_text("Trader's name? ", 25)));
  if (name.empty()) return;
  RecordChannel& traders = lib_.channels()[data::kTraders];
  traders.get(1);
  float last = traders.num(data::TR_COUNT);
  float found = 0.0f;
  for (float r = 2.0f; r <= last && found == 0.0f; r = r + 1.0f) {
    traders.get(r);
    if (upper(trim_blanks(traders.text(data::TR_NAME))) == name) found = r;
  }
  if (found == 0.0f) {
    refuse("There is no trader named \"" + name + "\".");
    reload_trader();
    return;
  }
  auto cash = ask_until<float>(d_, "New cash balance? ",
                               "Please give an amount from -1000000000 to 1000000000.",
                               [](const std::string& word) -> std::optional<float> {
                                 auto v = number_of(word);
                                 if (v && std::fabs(*v) <= kMaxMoney) return v;
                                 return std::nullopt;
                               });
  if (!cash) {
    reload_trader();
    return;
  }
  traders.get(found);
  StagedRecord r(traders);
  const float before = r.num(data::TR_CASH);
  r.set(data::TR_CASH, *cash);
  r.set(data::TR_NETWORTH, r.num(data::TR_NETWORTH) + (*cash - before));
  const std::string who = trim_blanks(traders.text(data::TR_NAME));
  r.put(traders, found);
  reload_trader();
  d_.say("The cash of " + who + " is now $" + money_text(*cash) + ".", 2);
  log("Editor: cash " + money_text(*cash) + ": " + who);
}

void EditorCommands::add_issue() {
  std::string ticker = d_.ask("Ticker symbol of the new issue (3 letters)? ");
  if (ticker.empty()) return;
  bool letters = ticker.size() == 3 && std::all_of(ticker.begin(), ticker.end(),
                                                   [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!letters) {
    refuse("A ticker symbol is three letters, A to Z.");
    return;
  }
  if (find_issue(ticker)) {
    refuse("The symbol " + ticker + " is taken already.");
    return;
  }
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  if (static_cast<float>(stocks.records() + 1) > data::kMaxRecord) {
    refuse("The exchange has no room for another issue.");
    return;
  }
  std::string name =
      trim_blanks(d_.ask_text("Name of the issue (up to 28 characters)? ", kIssueNameWidth));
  if (name.empty()) return;
  auto price = ask_price("Price of " + ticker + "? ");
  if (!price) return;
  // Counted after the questions: another node may have listed an issue meanwhile.
  if (find_issue(ticker)) {
    refuse("The symbol " + ticker + " is taken already.");
    return;
  }
  const float record = static_cast<float>(stocks.records() + 1);
  if (record > data::kMaxRecord) {
    refuse("The exchange has no room for another issue.");
    return;
  }
  stocks.buffer().assign(stocks.record_length(), 0);
  StagedRecord r(stocks);
  r.set(data::ST_NAME, ticker + " " + name);
  r.set(data::ST_OUTSTANDING, 0.0f);
  r.set(data::ST_HIGH, *price);
  r.set(data::ST_LOW, *price);
  r.set(data::ST_PRICE, *price);
  r.set(data::ST_BIAS, 0.0f);
  for (int slot = 1; slot <= static_cast<int>(data::kHistorySlots); ++slot)
    r.set(data::ST_HIST(slot), *price);
  r.put(stocks, record);
  d_.say(ticker + " " + name + " is listed at $" + plain_number(*price) + ".", 2);
  log("Editor: listed " + ticker + " at " + plain_number(*price));
}

void EditorCommands::switch_log() {
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(1);
  const bool on = stocks.num(data::ST_SYSLOG) != 0.0f;
  // The switch itself is logged: before the log goes off, after it comes on.
  if (on) log("Editor: system log switched off");
  stocks.get(1);
  StagedRecord header(stocks);
  header.set(data::ST_SYSLOG, on ? 0.0f : 1.0f);
  header.put(stocks, 1.0f);
  if (!on) log("Editor: system log switched on");
  d_.say(on ? "The system log is now off." : "The system log is now on.", 2);
}

void EditorCommands::read_log() {
  MessageFile file(lib_.channels(), data::kLogFile, data::kLogLength);
  RecordChannel& log_file = *file;
  log_file.get(1);
  if (std::min(static_cast<long>(log_file.num(data::SM_COUNT)), log_file.records()) < 2) {
    line("The system log is empty.", 1);
    return;
  }
  const Paging paging(lib_, d_);
  line("The system log:", 4);
  for_each_log_line(log_file, [&](const std::string& text) { line(text); });
  line("");
}
}  // namespace bv::host
