#include "host/game.h"

#include <cmath>
#include <cstdlib>

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"

namespace bv::host {

namespace {
constexpr int kMaxTradeQty = 32000;  // a holding never grows past this through one purchase

// An amount as the exchange prints money: two decimals, no leading blanks.
std::string money(float v) {
  std::string mask = terminal::tightest_mask(v);
  return mask.empty() ? terminal::default_form(v) : terminal::render_mask(v, mask);
}

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
}  // namespace

bool Game::dispatch(const std::string& word) {
  if (word.size() != 1) return false;
  switch (word[0]) {
    case 'B': buy(); return true;
    case 'I': information(); return true;
    default: return false;
  }
}

void Game::refuse(const std::string& text) {
  d_.drop_stacked();
  d_.say(text, 4);
}

void Game::log(const std::string& text) {
  std::string pending = s_.OUT_TEXT;
  s_.OUT_TEXT = text.substr(0, 55);
  lib_.SMSG();
  s_.OUT_TEXT = pending;
}

void Game::reload_trader() { lib_.channels()[data::kTraders].get(s_.TRADER_REC); }

std::optional<float> Game::find_issue(const std::string& ticker) {
  if (ticker.empty() || ticker.size() > 3) return std::nullopt;
  data::RecordChannel& stocks = lib_.channels()[data::kStocks];
  long last = stocks.records();
  for (long r = 2; r <= last; ++r) {
    stocks.get(static_cast<float>(r));
    std::string t = stocks.text(data::ST_NAME).substr(0, 3);
    if (trim(t) == ticker) return static_cast<float>(r);
  }
  return std::nullopt;
}

std::optional<int> Game::ask_count(const std::string& prompt, int lo, int hi,
                                   const std::string& what) {
  std::string word = d_.ask(prompt);
  char* end = nullptr;
  long v = word.empty() ? 0 : std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || v < lo || v > hi) {
    refuse("Please give a number of " + what + " from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ".");
    return std::nullopt;
  }
  return static_cast<int>(v);
}

void Game::buy() {
  std::string ticker = d_.ask("Ticker symbol of the issue to buy? ");
  auto issue = find_issue(ticker);
  if (!issue) {
    refuse("There is no issue with the symbol \"" + ticker + "\" on the exchange.");
    return;
  }
  auto qty = ask_count("How many shares? ", 1, kMaxTradeQty, "shares");
  if (!qty) return;
  data::RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  float price = stocks.num(data::ST_PRICE);
  float q = static_cast<float>(*qty);
  float total = q * price * 1.03f;

  reload_trader();
  lib_.ACCT();
  float cover = std::max(s_.ACCT_CASH, 0.0f) + s_.ACCT_CREDIT;
  if (total > cover) {
    refuse("That would cost $" + money(total) + ", more than your cash and margin credit allow.");
    return;
  }
  stocks.get(*issue);
  reload_trader();
  lib_.XDAY();
  s_.SHARE_PRICE = price;
  s_.TRADE_QTY = q;
  s_.ISSUE_REC = *issue;
  s_.ISSUE_OUTSTANDING = stocks.num(data::ST_OUTSTANDING);
  s_.NEW_HOLD_TAG = s_.DAY_NUMBER;
  std::string tick = stocks.text(data::ST_NAME).substr(0, 3);
  lib_.BUY0();
  log("Buy " + std::to_string(*qty) + " " + tick + " at" + terminal::default_form(price) + ": " +
      trim(s_.USER_FULLNAME));
}

void Game::information() {
  reload_trader();
  lib_.STATUS();
  s_.OUT_TEXT = "";
  lib_.PRT_LN();
  reload_trader();
  lib_.ACCT();
}

}  // namespace bv::host
