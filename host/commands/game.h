// The game's menu commands: what the host does between the library's routines
// (asking for issues and quantities, refusing what an account cannot carry, booking
// the trades the library leaves to its host: sales, short sales, option sales), the
// market reports no routine prints, the ranking and the sysop's editor.
//
// Promises: every question takes the caller's stacked words first and keeps the rule
// of host/commands/questions.h (a typo is asked again, Enter alone leaves); a refusal that ends
// a command is one line in colour 4 and drops what was typed ahead; before a quantity
// the caller is shown what he can afford, hold or sell short; a listing the caller
// stops at a pause ends cleanly there; a command checks every value it
// will store before it writes its first record, so it never stops half-way with a
// FieldError. Trades and option events are written to the system log.
//
// Conventions the sale commands keep with BUY0: proceeds are quantity x price x 0.97;
// the stored net worth falls by the 3 % commission; ST_OUTSTANDING is the traders'
// net position in the issue, so a sale (long or short) lowers it by the quantity and
// a purchase (BUY0) raises it (the market statistics count a net short issue as 0). A sale never
// turns a long holding short: selling more than is held is refused. With no shares held, a sale is
// a short sale at the current price.
//
// What the account can carry: a purchase of shares or options and a short sale are
// allowed while their cost (quantity x price x 1.03) is within the margin buying power
// ACCT gives (ACCT_MARGIN), the figure ACCT's summary and the refusal both name. The
// shares a purchase buys back into a short position need none of it: they lower what
// the account owes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/dialogue.h"
#include "platform/random.h"

namespace bv::host {

class Game {
 public:
  // The daily update draws from a generator of the game's own, seeded at random.
  explicit Game(Dialogue& d);
  // The daily update draws from random (tests script it).
  Game(Dialogue& d, platform::RandomSource& random);
  ~Game();

  // Runs the command named by word (upper case); false when there is none.
  bool dispatch(const std::string& word);

  // Once per session, with the caller's trader record found: the daily market update
  // when a new market day has begun, then the settlement of the caller's expired
  // options. Leaves the caller's record in the trader buffer.
  void start_of_session();

 private:
  bool run(char command);
  void analyse();
  void buy();
  void quotes();
  void statistics();
  void editor();
  void graph();
  void information();
  void messages();
  void news();
  void options();
  void portfolio();
  void rank();
  void sell();
  void print_sale(const std::string& opening, float q, const std::string& noun,
                  const std::string& tick, float price, const std::string& per, float commission,
                  float proceeds);
  void exchange_report();
  void instructions();

  void buy_option(float issue, const std::string& kind);
  void sell_options(float issue);
  void edit_issue(const std::string& what);
  void edit_cash();
  // A price the exchange can quote, asked by the rule of every question.
  std::optional<float> ask_price(const std::string& prompt);
  void add_issue();
  void switch_log();
  void read_log();

  bool account_carries(float cost);
  void tell_buying_power(const std::string& opening, float price);
  float long_held(float issue);
  bool tradable(float issue);
  bool account_in_range();
  float short_taking(float issue, float quantity);
  // The record number of the issue with this ticker, or nothing.
  std::optional<float> find_issue(const std::string& ticker);
  bool room_in_full_file(data::RecordChannel& file, const data::Field& owner, float count,
                         const std::function<bool(const data::RecordBytes&)>& merges) const;
  // Asks for a ticker: the issue's record, or nothing (refused when unknown, quietly
  // when the caller just pressed Enter).
  std::optional<float> ask_issue(const std::string& prompt);
  // Reads the caller's trader record into the trader buffer again.
  void reload_trader();
  // A whole number from lo to hi typed for prompt, or nothing (with a refusal said).
  std::optional<int> ask_count(const std::string& prompt, int lo, int hi, const std::string& what);
  // The caller's price history of an issue, oldest first, ending at slot HIST_INDEX.
  std::vector<float> history(float issue);
  void refuse(const std::string& text);
  void log(const std::string& text);
  // Pieces of a line: without and with its end.
  void piece(const std::string& text, int colour = 0);
  void line(const std::string& text, int colour = 0);
  std::string caller_name() const;

  Dialogue& d_;
  Library& lib_;
  State& s_;
  std::unique_ptr<platform::RandomSource> own_random_;
  platform::RandomSource& random_;
};

}  // namespace bv::host
