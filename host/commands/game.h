// The game's menu commands, one word each, dispatched to their groups: trading (B S
// O), history (A G), the whole market (C D N R), the caller's account (I P M X Z),
// the sysop's editor (E) and on a league's board the league's ranking (L); and what
// runs once as a session starts.
//
// Promises: every question takes the caller's stacked words first and keeps the rule
// of host/commands/questions.h (a typo is asked again, Enter alone leaves); a refusal that ends
// a command is one line in colour 4 and drops what was typed ahead; before a quantity
// the caller is shown what he can afford, hold or sell short; a listing the caller
// stops at a pause ends cleanly there; a command checks every value it
// will store before it writes its first record, so it never stops half-way with a
// FieldError. Trades and option events are written to the system log.
//
#pragma once

#include <memory>
#include <string>

#include "host/commands/account.h"
#include "host/commands/dialogue.h"
#include "host/commands/editor.h"
#include "host/commands/history.h"
#include "host/commands/league.h"
#include "host/commands/market.h"
#include "host/commands/trading.h"
#include "platform/random.h"

namespace bv::host {

class Game {
 public:
  // The daily update draws from random: the machine's market draws (tests script it).
  Game(Dialogue& d, platform::RandomSource& random);

  // Runs the command named by word (upper case); false when there is none.
  bool dispatch(const std::string& word);
  // Once per session, with the caller's trader record found: the daily market update
  // when a new market day has begun, then the settlement of the caller's expired
  // options. Leaves the caller's record in the trader buffer.
  void start_of_session();
  // What the menu shows after the library's lines: L on a league's board.
  void menu_additions();

 private:
  bool run(char command);

  Dialogue& d_;
  Library& lib_;
  State& s_;
  platform::RandomSource& random_;
  TradingCommands trading_;
  HistoryCommands history_;
  MarketCommands market_;
  AccountCommands account_;
  EditorCommands editor_;
  LeagueCommands league_;
};

}  // namespace bv::host
