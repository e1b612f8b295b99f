/*
 * Plays the game's single-letter commands against a small market on disk and checks what the
 * caller reads, what the record files hold afterwards and what the system log says. A test plants
 * records through FakeDialogue, queues the caller's words, calls dispatch() and then reads the
 * files back through channels of their own, so a value left only in memory does not pass. Money,
 * margin and ranking figures are exact, which pins the commission and valuation rates as well as
 * the wording. Refusal tests compare byte snapshots of the market files from before and after the
 * command.
 */
#include "host/commands/game.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/account.h"
#include "fakes/fake_random.h"
#include "host/fake_dialogue.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using testing::kAbc;
using testing::kCaller;
using testing::kOther;
using testing::kXyz;

// One caller at one market. Members are built in the order they are declared, and game takes d and
// random in its initialiser, so both must stay above it. The scripted random source is given 0.5.
struct Table {
  FakeDialogue d;
  testing::FakeRandom random{0.5f};
  Game game{d, random};

  // Runs a command letter with the caller's answers queued.
  std::vector<std::string> run(const char* command, std::initializer_list<const char*> words) {
    // answer() replaces the queue, so words an earlier command left unread cannot leak into this
    // one. An empty list makes every question get an empty answer, which is the caller pressing
    // Enter.
    d.answer(words);
    EXPECT_TRUE(game.dispatch(command));
    // lines() empties the recording line, so the result holds what was sent since the last take. A
    // test that reads the line in another way has to drain it before it relies on this.
    return d.lines();
  }
};

// Compares whole lines, so trailing blanks and indentation count; a line that merely includes the
// text does not match.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l == text) return true;
  return false;
}

// The text without its colour sequences (ESC [ ... m).
std::string without_ansi(const std::string& s) {
  // Copies everything but the sequences: "\x1b[1;32mAB" becomes "AB". An ESC [ with no 'm' after
  // it is kept as it stands.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t m = s.find('m', i);
      if (m != std::string::npos) {
        // The loop's own ++i then steps past the 'm', so i is set to its position and not to the
        // one after it.
        i = m;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// ---- selling ----

TEST(GameSell, PartOfALongHoldingAndThenAllOfIt) {
  Table t;
  // Bought at 10 while the market stands at 12.50, so the test can tell the purchase price from
  // the sale price.
  t.d.holding(2, kCaller, kAbc, 100, 10);
  auto out = t.run("S", {"ABC", "40"});
  EXPECT_EQ(out, (std::vector<std::string>{"You hold 100 shares of ABC at $12.5 a share: you can "
                                           "sell up to 100.",
                                           "You sold 40 shares of ABC at $12.5 per",
                                           "share and paid $15.00 in commission costs.",
                                           "Net proceeds of this transaction: $485.00", ""}));
  // 40 x 12.50 = 500 less 3 % commission (15) gives 485 on top of 10,000. The stored net worth
  // falls by the commission alone, to 9,985, because shares were only turned into cash.
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 10485.0f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_NETWORTH), 9985.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), 60.0f);
  // A sale leaves the purchase price of the remaining shares alone; the portfolio needs it to work
  // out the gain.
  EXPECT_EQ(t.d.owner_field(2, data::OW_PRICE), 10.0f);
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_OUTSTANDING), 360.0f);
  EXPECT_EQ(t.d.log_lines().back(), "03-10 at 12:00 - Sell 40 ABC at 12.5: TEST TRADER");

  // Down to 0 shares the holding keeps its owner, and the next purchase reuses it.
  t.run("S", {"ABC", "60"});
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), 0.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_TRADER), kCaller);
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_OUTSTANDING), 300.0f);
  t.run("B", {"ABC", "10"});
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), 10.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_PRICE), 12.5f);
  // In record 1 the owner field is the file's record count, not a trader. The 2 here says the
  // purchase added no record; that it equals kCaller is chance.
  EXPECT_EQ(t.d.owner_field(1, data::OW_TRADER), 2.0f);
}

// A negative share count is how a short position is stored, and the issue's outstanding shares go
// down with it. The first sale creates record 2 and the second must find and enlarge it.
TEST(GameSell, ShortSaleBooksANegativeHoldingAndMergesTheNext) {
  Table t;
  auto out = t.run("S", {"XYZ", "100"});
  // Before the quantity: a short sale, and the most that leaves the buying power at 0
  // or more (each share sold short at 45 takes 45 x 3.21 of it: 20000 / 144.45 = 138.5).
  // Then the confirmation, nothing between.
  EXPECT_EQ(out[0], "You hold no shares of XYZ: this is a short sale at $45 a share.");
  EXPECT_EQ(out[1], "Your margin buying power of $20000.00 pays for up to 138.");
  EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.end()),
            (std::vector<std::string>{"You sold short 100 shares of XYZ at $45 per",
                                      "share and paid $135.00 in commission costs.",
                                      "Net proceeds of this transaction: $4365.00", ""}));
  EXPECT_EQ(t.d.owner_field(1, data::OW_TRADER), 2.0f);
  EXPECT_EQ(t.d.s.OWNERS_COUNT, 2.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_TRADER), kCaller);
  EXPECT_EQ(t.d.owner_field(2, data::OW_ISSUE), kXyz);
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), -100.0f);
  // 69 is the market day on the fake clock: 31 days of January, 28 of February and 10 of March.
  EXPECT_EQ(t.d.owner_field(2, data::OW_TAG), 69.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_PRICE), 45.0f);
  // 100 x 45 = 4,500 less 135 commission is 4,365 on top of 10,000. The proceeds are matched by
  // the debt in shares, so the net worth below drops by just the 135.
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 14365.0f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_NETWORTH), 9865.0f);
  EXPECT_EQ(t.d.stock_value(kXyz, data::ST_OUTSTANDING), -100.0f);
  EXPECT_EQ(t.d.log_lines().back(), "03-10 at 12:00 - Short 100 XYZ at 45: TEST TRADER");

  // At 50 the next short merges: the average sale price is weighted by shares.
  t.d.stock_field(kXyz, data::ST_PRICE, 50);
  t.run("S", {"XYZ", "10"});
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), -110.0f);
  // (100 x 45 + 10 x 50) / 110 = 45.4545. Cash gains 500 less 15, from 14,365 to 14,850.
  EXPECT_FLOAT_EQ(t.d.owner_field(2, data::OW_PRICE), 45.454544f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 14850.0f);
  EXPECT_EQ(t.d.owner_field(1, data::OW_TRADER), 2.0f);
  EXPECT_EQ(t.d.stock_value(kXyz, data::ST_OUTSTANDING), -110.0f);

  // A purchase is told what buying back the short costs; Enter at the quantity
  // leaves it quietly.
  auto before = t.d.snapshot();
  // Cleared so that the check below sees only what the purchase says. An empty answer must not
  // count as a refusal: nothing goes through say() and the typed-ahead words are not dropped.
  t.d.said.clear();
  auto buy = t.run("B", {"XYZ", ""});
  EXPECT_TRUE(contains(buy, "You are short 110 shares of XYZ: buying them back needs none of it."));
  EXPECT_TRUE(t.d.said.empty());
  EXPECT_EQ(t.d.drops, 0);
  EXPECT_EQ(t.d.snapshot(), before);
}

TEST(GameSell, AShortThatWouldPassTheLimitTakesARecordOfItsOwn) {
  Table t;
  // Ten million in cash keeps the margin out of the way, so that the size of the holding alone
  // decides what happens.
  t.d.trader(kCaller, "TEST TRADER", 10000000, 10000000, 60);
  // 31,990 and 20 would make 32,010 in one record, past the 32,000 shares a holding may have. The
  // short is therefore split: record 2 stays as it was, record 3 takes the 20 and the count in
  // record 1 becomes 3.
  t.d.holding(2, kCaller, kXyz, -31990, 45);
  t.run("S", {"XYZ", "20"});
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), -31990.0f);
  EXPECT_EQ(t.d.owner_field(3, data::OW_SHARES), -20.0f);
  EXPECT_EQ(t.d.owner_field(3, data::OW_TRADER), kCaller);
  EXPECT_EQ(t.d.owner_field(1, data::OW_TRADER), 3.0f);
}

// Every refusal that ends a command is a line in colour 4, drops what was typed ahead and
// writes nothing; a question takes three answers before it refuses.
TEST(GameRefusals, AreOneClearLineAndChangeNothing) {
  // words holds the choices that lead to the question and then the bad answers. A question that is
  // asked again needs three bad answers in a row, or the command would end by an empty answer
  // instead of by the refusal.
  struct Case {
    const char* command;
    std::vector<const char*> words;
    const char* said;
  };
  // The limits follow from the account set up below. For S: cash 1,000 and 100 ABC worth 1,212.50
  // give a net worth of 2,212.50 and a buying power of 2 x 2,212.50 - 1,212.50 = 3,212.50; divided
  // by 144.45 that is 22 XYZ. For B and O the cash is 10,000 and the buying power 21,212.50:
  // divided by 13.625 that is 1,556 shares, and by 5.15 it is 4,118 options.
  const Case cases[] = {
      {"S",
       {"QQQ", "QQQ", "QQQ"},
       "There is no issue with the symbol \"QQQ\" on the exchange (C lists the issues)."},
      {"S", {"ABC", "0", "-1", "0"}, "Please give a number of shares from 1 to 100."},
      {"S", {"ABC", "ten", "10x", "1.5"}, "Please give a number of shares from 1 to 100."},
      // More than is held, or than the account carries, is asked again like a typo.
      {"S", {"ABC", "150", "101", "32001"}, "Please give a number of shares from 1 to 100."},
      {"S", {"XYZ", "100", "23", "100"}, "Please give a number of shares from 1 to 22."},
      {"B", {"ABC", "2000", "1557", "2000"}, "Please give a number of shares from 1 to 1556."},
      {"O", {"ABC", "C", "JUN", "4", "JUN"}, "Please choose one of the months MAR, APR or MAY."},
      {"O",
       {"ABC", "P", "MAR", "15", "40", "x"},
       "Please choose one of the strike prices 10, 20 or 30."},
      {"O",
       {"ABC", "C", "MAR", "10", "32000", "4119", "5000"},
       "Please give a number of options from 1 to 4118."},
      {"O", {"ABC", "S"}, "You hold no options on ABC."},
      {"O", {"ABC", "W", "W", "W"}, "Please answer C, P or S."},
      {"A",
       {"AB", "AB", "AB"},
       "There is no issue with the symbol \"AB\" on the exchange (C lists the issues)."},
      {"E", {"P", "ABC", "20"}, "The Brimvale editor is for the sysop only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.said);
    FakeDialogue d;
    testing::FakeRandom random{0.5f};
    Game game(d, random);
    // The sale cases run on this small cash balance, which keeps the short limit at 22; the other
    // commands get their 10,000 a few lines below.
    d.trader(kCaller, "TEST TRADER", 1000, 1000, 60);
    d.holding(2, kCaller, kAbc, 100, 10);
    // Enough margin for a purchase of 2000 ABC to be about credit, not cash.
    if (std::string(c.command) != "S") d.trader(kCaller, "TEST TRADER", 10000, 10000, 60);
    auto before = d.snapshot();
    // snapshot() does not include the system log, so its lines are kept and compared separately.
    auto log_before = d.log_lines();
    d.words.assign(c.words.begin(), c.words.end());
    EXPECT_TRUE(game.dispatch(c.command));
    ASSERT_FALSE(d.said.empty());
    EXPECT_EQ(d.said.back().first, c.said);
    EXPECT_EQ(d.said.back().second, 4);
    // 79 columns, so that the line does not wrap on an 80-column screen.
    EXPECT_LE(d.said.back().first.size(), 79u);
    // Exactly one drop: the refusal itself clears the queue, and the questions asked again before
    // it must not, or the caller's second and third answers would be lost.
    EXPECT_EQ(d.drops, 1);
    EXPECT_TRUE(d.words.empty());
    EXPECT_EQ(d.snapshot(), before);
    EXPECT_EQ(d.log_lines(), log_before);
  }
}

// The factors come from a 3 % commission and from valuing longs at 97 % and shorts at 103 % of the
// price. Buying power is twice the net worth without options, less the long value, less three
// times the short liability. A share bought costs 1.03 and counts 0.97: net worth falls 0.06, so
// the power falls 0.12 + 0.97 = 1.09. One sold short takes 0.12 + 3.09 = 3.21. An option counts
// for nothing, so it takes 2 x 1.03 = 2.06.
TEST(GameMargin, EveryCommandThatSpendsLeavesTheBuyingPowerAtZeroOrMore) {
  // Cash -5,000 and 1,000 ABC at 12.50 (long value 12,125): net worth 7,125, buying
  // power 2 x 7,125 - 12,125 = 2,125. A share bought at 12.50 takes 12.50 x 1.09 of it,
  // one sold short at 45 takes 45 x 3.21, an option at 2.50 takes 2.50 x 2.06. Cash
  // 15,000 short 200 XYZ at 45 (liability 9,270): buying power below 0; buying them
  // back gives 200 x 45 x 3.09 = 27,810, less the 16,350 it is below 0.
  struct Case {
    const char* command;
    std::vector<const char*> words;
    float cash;
    float held_issue, held;
    const char* statement;
    const char* said;  // nullptr: booked
  };
  const char* const long_power = "Your margin buying power of $2125.00 pays for up to ";
  // Each limit is tried at the most and, in most groups, at one more. 2,125 / 13.625 = 155.96
  // gives 155 shares, 2,125 / 144.45 = 14.7 gives 14 short, and 2,125 / 5.15 = 412.6 gives 412
  // options. For the short account 27,810 - 16,350 = 11,460 is left after the 200 are bought back;
  // at 49.05 a share that pays for 233 more, hence 433.
  const Case cases[] = {
      {"B", {"ABC", "155"}, -5000, kAbc, 1000, "155.", nullptr},
      {"B",
       {"ABC", "156", "156", "156"},
       -5000,
       kAbc,
       1000,
       "155.",
       "Please give a number of shares from 1 to 155."},
      {"S", {"XYZ", "14"}, -5000, kAbc, 1000, "14.", nullptr},
      {"S",
       {"XYZ", "15", "15", "15"},
       -5000,
       kAbc,
       1000,
       "14.",
       "Please give a number of shares from 1 to 14."},
      {"O", {"ABC", "C", "MAR", "10", "412"}, -5000, kAbc, 1000, "412.", nullptr},
      {"O",
       {"ABC", "C", "MAR", "10", "413", "413", "413"},
       -5000,
       kAbc,
       1000,
       "412.",
       "Please give a number of options from 1 to 412."},
      {"B", {"XYZ", "200"}, 15000, kXyz, -200, "433.", nullptr},
      {"B", {"XYZ", "433"}, 15000, kXyz, -200, "433.", nullptr},
      {"B",
       {"XYZ", "434", "434", "434"},
       15000,
       kXyz,
       -200,
       "433.",
       "Please give a number of shares from 1 to 433."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.words.back());
    FakeDialogue d;
    testing::FakeRandom random{0.5f};
    Game game(d, random);
    // 7,125 is the true net worth only in the cases that hold ABC; with the XYZ short it is 5,730.
    // The expected 433 comes from the second figure, so the limit has to be worked out from the
    // positions and not from the stored field.
    d.trader(kCaller, "TEST TRADER", c.cash, 7125, 60);
    d.holding(2, kCaller, c.held_issue, c.held, 12.5f);
    auto before = d.snapshot();
    d.words.assign(c.words.begin(), c.words.end());
    ASSERT_TRUE(game.dispatch(c.command));
    auto out = d.lines();
    // The short account's power is really -16,350, but the caller is shown $0.00. The quantity
    // after it still uses the negative figure, since buying back raises the power before new
    // shares use it up.
    const std::string power =
        c.held < 0 ? "Your margin buying power of $0.00 pays for up to " : long_power;
    EXPECT_TRUE(contains(out, power + c.statement));
    // The one statement of the account: no summary of it before the trade.
    for (const std::string& l : out) EXPECT_EQ(l.find("   You Have"), std::string::npos) << l;
    if (c.said == nullptr) {
      EXPECT_TRUE(d.said.empty()) << d.said.back().first;
      EXPECT_NE(d.snapshot(), before);
      // Booked, the account still has buying power of 0 or more.
      d.lib().channels()[data::kTraders].get(kCaller);
      // Values the account from the trader record just read into the channel's buffer and leaves
      // the parts in the ACCT_ fields, which the next check passes on. Without the read, the
      // buffer might hold a record other than the caller's.
      d.lib().value_account();
      EXPECT_GE(trading::margin_buying_power(d.s.ACCT_NETWORTH, d.s.ACCT_LONG, d.s.ACCT_SHORT,
                                             d.s.ACCT_OPTIONS),
                0.0f);
      continue;
    }
    ASSERT_FALSE(d.said.empty());
    EXPECT_EQ(d.said.back().first, c.said);
    EXPECT_EQ(d.snapshot(), before);
  }
}

TEST(GameMargin, AnAccountThatChangedBeforeTheBookingIsCheckedAgain) {
  // 1467 ABC at 12.50 is the most a new trader's account carries; the price doubles
  // while he answers (another node's update), and then it carries 733.
  Table t;
  // The hook runs after the statement was printed and before the answer is handed over, the gap in
  // which another node could write. 1,467 is within the limit just quoted, so the question accepts
  // it and only a second check at booking can stop the trade: 20,000 / (25 x 1.09) = 733.9.
  t.d.on_ask = [&](const std::string& prompt) {
    if (prompt == "How many shares? ") t.d.stock_field(kAbc, data::ST_PRICE, 25);
  };
  auto before = t.d.snapshot();
  auto out = t.run("B", {"ABC", "1467"});
  EXPECT_TRUE(contains(out, "Your margin buying power of $20000.00 pays for up to 1467."));
  ASSERT_FALSE(t.d.said.empty());
  EXPECT_EQ(t.d.said.back().first, "Your margin buying power of $20000.00 now pays for up to 733.");
  EXPECT_EQ(t.d.said.back().second, 4);
  // The price change was the hook's own write. It is put back so that a difference from the
  // snapshot could only come from the refused purchase.
  t.d.stock_field(kAbc, data::ST_PRICE, 12.5f);
  EXPECT_EQ(t.d.snapshot(), before);
}

// A bad issue record stops trades in that issue, while a bad value anywhere in the account stops
// its trades in any issue, since the margin is worked out over all positions. Each case damages
// one value in a sound account and sends a command that would otherwise go through.
TEST(GameDamagedValues, RefuseTheTradeThatWouldBookOnThemAndChangeNothing) {
  const std::string issue_text =
      "ABC's record holds a value out of range: no trades. Please tell the sysop.";
  const std::string account_text =
      "Your account holds a value out of range: no trades. Please tell the sysop.";
  struct Case {
    const char* what;
    std::function<void(FakeDialogue&)> damage;
    const char* command;
    std::vector<const char*> words;
    // A reference to one of the two texts above, which therefore have to be declared before the
    // table and outlive it.
    const std::string& said;
  };
  // Several account cases trade an issue that is itself in order: the price of XYZ is damaged and
  // ABC is bought, or the bad option is on XYZ and the caller asks to sell options on ABC. The
  // account text has to appear there, not the issue text.
  const Case cases[] = {
      {"negative price",
       [](FakeDialogue& d) { d.stock_field(kAbc, data::ST_PRICE, -50); },
       "B",
       {"ABC", "100"},
       issue_text},
      {"price past the highest",
       [](FakeDialogue& d) { d.stock_field(kAbc, data::ST_PRICE, 20000); },
       "S",
       {"ABC", "10"},
       issue_text},
      {"half a share outstanding",
       [](FakeDialogue& d) { d.stock_field(kAbc, data::ST_OUTSTANDING, 0.5f); },
       "S",
       {"ABC", "10"},
       issue_text},
      {"option bias of 20 eighths",
       [](FakeDialogue& d) { d.stock_field(kAbc, data::ST_BIAS, 20); },
       "O",
       {"ABC", "C", "MAR", "10", "1"},
       issue_text},
      {"cash past a billion",
       [](FakeDialogue& d) { d.trader(kCaller, "TEST TRADER", 2e9f, 10000, 60); },
       "B",
       {"XYZ", "1"},
       account_text},
      {"a held issue priced below an eighth",
       [](FakeDialogue& d) { d.stock_field(kXyz, data::ST_PRICE, -1); },
       "B",
       {"ABC", "1"},
       account_text},
      {"a holding past 32000 shares",
       [](FakeDialogue& d) { d.holding(2, kCaller, kAbc, 32500, 10); },
       "S",
       {"ABC", "10"},
       account_text},
      {"an option of month 13",
       [](FakeDialogue& d) { d.option(2, kCaller, kXyz, "CA", 13, 40, 5, 1); },
       "O",
       {"ABC", "S"},
       account_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDialogue d;
    testing::FakeRandom random{0.5f};
    Game game(d, random);
    d.holding(2, kCaller, kAbc, 100, 10);
    d.holding(3, kCaller, kXyz, 10, 40);
    // Runs after the sound holdings are planted, because some cases overwrite them: the 32,500
    // shares go into record 2, in place of the 100. The snapshot comes later still, so the damage
    // is part of the state that must not change.
    c.damage(d);
    auto before = d.snapshot();
    d.words.assign(c.words.begin(), c.words.end());
    ASSERT_TRUE(game.dispatch(c.command));
    ASSERT_FALSE(d.said.empty());
    EXPECT_EQ(d.said.back(), (std::pair<std::string, int>{c.said, 4}));
    EXPECT_EQ(d.snapshot(), before);
  }
}

// ---- files at the limit of their 2-byte counts ----

// A holdings or option file counted to 32,767 records, every one the other trader's
// except where free is not 0 (owner 0 there), written whole.
void fill_to_the_limit(FakeDialogue& d, const char* file, std::size_t length, int free) {
  // Built in memory and written in one go, since planting over 32,000 records one by one through a
  // channel would be slow. Zero bytes mean a free record, so only the used ones need filling in.
  std::string bytes(32767 * length, '\0');
  bytes[0] = static_cast<char>(0xFF);  // count 32767, little-endian
  bytes[1] = static_cast<char>(0x7F);
  for (int r = 2; r <= 32767; ++r) {
    // The loop starts at 2, so free = 0 matches no record and leaves the file without a gap.
    if (r == free) continue;
    // Records are numbered from 1 and record 1 is the header, so record r starts at (r - 1) x
    // length. Owner, issue and count stand at offsets 0, 2 and 4 in both files, which is why one
    // function serves the two. Setting the low byte is enough for values this small.
    char* at = bytes.data() + static_cast<std::size_t>(r - 1) * length;
    at[0] = static_cast<char>(kOther);  // owner
    at[2] = static_cast<char>(kXyz);    // issue
    at[4] = 1;                          // shares or options
  }
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the game opens the file.
  std::ofstream(d.fs->resolve(file), std::ios::binary | std::ios::trunc) << bytes;
}

TEST(GameFullFiles, APurchaseTakesAFreeRecordAndIsRefusedOnlyWithoutOne) {
  struct Case {
    const char* command;
    std::vector<const char*> words;
    const char* file;
    std::size_t length;
    const data::Field& owner;
    const char* bought;
    const char* refused;
  };
  const Case cases[] = {
      {"B",
       {"ABC", "10"},
       data::kOwnerFile,
       data::kOwnerLength,
       data::OW_TRADER,
       "You bought 10 shares of ABC at $12.5 per",
       "The exchange's holdings file is full. Please tell the sysop."},
      {"O",
       {"ABC", "C", "MAR", "10", "10"},
       data::kOptionFile,
       data::kOptionLength,
       data::OP_TRADER,
       "You bought 10 options on ABC at $2.5 per",
       "The exchange's option file is full. Please tell the sysop."},
  };
  for (const Case& c : cases) {
    // Record 20,000 lies deep in the file, so the game has to search for a free record and cannot
    // look only near the start or the end. With 0 there is none, and the count cannot grow past
    // 32,767.
    for (int free : {20000, 0}) {
      SCOPED_TRACE(std::string(c.command) + (free ? " with a free record" : " with none"));
      Table t;
      fill_to_the_limit(t.d, c.file, c.length, free);
      // The files were written behind the library's back, so the counts it keeps in memory have to
      // be brought to the same limit by hand.
      t.d.s.OWNERS_COUNT = t.d.s.OPTIONS_COUNT = 32767.0f;
      const auto before = t.d.snapshot();
      t.d.words.assign(c.words.begin(), c.words.end());
      EXPECT_TRUE(t.game.dispatch(c.command));
      const auto out = t.d.lines();
      if (free != 0) {
        EXPECT_TRUE(contains(out, c.bought));
        EXPECT_EQ(t.d.disk(c.file, c.length, static_cast<float>(free), c.owner), kCaller);
        EXPECT_EQ(t.d.disk(c.file, c.length, 1.0f, c.owner), 32767.0f);  // the count stays
      } else {
        ASSERT_FALSE(t.d.said.empty());
        EXPECT_EQ(t.d.said.back().first, c.refused);
        EXPECT_EQ(t.d.snapshot(), before);
      }
    }
  }
}

// ---- options ----

TEST(GameOptions, BoughtValuedSoldAndExpired) {
  // One position followed through its life, each step building on the figures of the one before:
  // bought, shown, valued, partly sold and settled at expiry.
  Table t;
  auto out = t.run("O", {"ABC", "C", "MAR", "10", "10"});
  EXPECT_EQ(out[0], "   Call   Expir   Price   Expir   Price   Expir   Price");
  EXPECT_EQ(out[1], "    10     MAR    2.500    APR    2.875    MAY    3.250    ");
  EXPECT_EQ(out[5], "   Put    Expir   Price   Expir   Price   Expir   Price");
  // Before the quantity, the series' price and the most the account carries: options
  // carry no margin, each takes 2.5 x 2.06 of the buying power (20000 / 5.15 = 3883.5),
  // so a new trader pays for them from his cash.
  EXPECT_TRUE(contains(out, "One MAR 10 call on ABC costs $2.50."));
  EXPECT_TRUE(contains(out, "Your margin buying power of $20000.00 pays for up to 3883."));
  EXPECT_TRUE(contains(out, "You bought 10 options on ABC at $2.5 per"));
  EXPECT_TRUE(contains(out, "Total cost of this transaction: $25.75"));
  EXPECT_TRUE(contains(out, "   The series: MAR 10 calls on ABC."));
  // The account screen and the portfolio name the series too.
  for (const char* command : {"I", "P"}) {
    auto shown = t.run(command, {});
    EXPECT_TRUE(contains(shown, "   Your options by series:")) << command;
    EXPECT_TRUE(contains(shown, "         10 MAR 10 calls on ABC")) << command;
  }
  EXPECT_EQ(t.d.option_field(2, data::OP_TRADER), kCaller);
  EXPECT_EQ(t.d.option_field(2, data::OP_ISSUE), kAbc);
  EXPECT_EQ(t.d.option_field(2, data::OP_COUNT), 10.0f);
  EXPECT_EQ(t.d.option_field(2, data::OP_EXPIRY), 3.0f);
  EXPECT_EQ(t.d.option_field(2, data::OP_STRIKE), 10.0f);
  EXPECT_EQ(t.d.disk_text(data::kOptionFile, data::kOptionLength, 2, data::OP_KIND), "CA");
  EXPECT_EQ(t.d.option_field(2, data::OP_PRICE), 2.5f);
  // 10 x 2.50 = 25 and 3 % commission makes 25.75, taken from 10,000.
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 9974.25f);
  EXPECT_EQ(t.d.log_lines().back(), "03-10 at 12:00 - Call 10 ABC MAR 10 at 2.5: TEST TRADER");

  // Valued by the ranking at 97 % of the board's value.
  t.run("R", {});
  // 9,974.25 in cash and 25 x 0.97 = 24.25 for the options. Selling 4 later moves 10.00 less 0.30
  // into cash, and the stored net worth falls by the 0.30.
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_NETWORTH), 9998.5f);

  // The 1 picks a row of the numbered list of the caller's options on ABC, and the 4 is how many
  // of that row to sell.
  out = t.run("O", {"ABC", "S", "1", "4"});
  EXPECT_TRUE(contains(out, "   Your options on ABC:"));
  EXPECT_TRUE(contains(out, "  1.    10 calls MAR    10  bought at $   2.500, now $   2.500"));
  EXPECT_TRUE(contains(out, "You sold 4 options on ABC at $2.5 per"));
  EXPECT_TRUE(contains(out, "Net proceeds of this transaction: $9.70"));
  EXPECT_EQ(t.d.option_field(2, data::OP_COUNT), 6.0f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 9983.95f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_NETWORTH), 9998.2f);

  // On the 16th the March series has expired: settled at 6 x (12.50 - 10).
  t.d.clock.set_date(3, 16, 2026);
  // Settlement happens when a session starts, not at a command. 6 x 2.50 = 15 is credited in full,
  // without a commission, from 9,983.95 to 9,998.95.
  t.game.start_of_session();
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 9998.95f);
  EXPECT_EQ(t.d.option_field(2, data::OP_COUNT), 0.0f);
  // Unlike a holding sold down to 0 shares, which keeps its owner, a settled option gives up its
  // record: owner 0 marks it free for a later purchase.
  EXPECT_EQ(t.d.option_field(2, data::OP_TRADER), 0.0f);
  EXPECT_EQ(t.d.message_field(2, data::PM_TRADER), kCaller);
  EXPECT_EQ(t.d.disk_text(data::kMessageFile, data::kMessageLength, 2, data::PM_TEXT),
            FakeDialogue::pad("Your 6 ABC MAR 10 calls expired at $2.5: $15.00 credited to your "
                              "cash.",
                              74));
  EXPECT_EQ(t.d.log_lines().back(), "03-16 at 12:00 - Expiry 6 ABC MAR 10 CA $15.00: TEST TRADER");
  // The caller's record is back in the trader buffer for the commands to come.
  EXPECT_FLOAT_EQ(t.d.library->channels()[data::kTraders].num(data::TR_CASH), 9998.95f);
}

TEST(GameOptions, APutIsBoughtAtThePutBoardsValue) {
  Table t;
  // The 2 answers the month question by position: the months on offer are MAR, APR and MAY, so it
  // means April, stored as month 4.
  t.run("O", {"ABC", "P", "2", "20", "3"});
  // April 20 put with 12.50 under the strike: 8.25 on the board.
  EXPECT_EQ(t.d.option_field(2, data::OP_EXPIRY), 4.0f);
  EXPECT_EQ(t.d.disk_text(data::kOptionFile, data::kOptionLength, 2, data::OP_KIND), "PU");
  EXPECT_EQ(t.d.option_field(2, data::OP_PRICE), 8.25f);
  // 3 x 8.25 = 24.75, and with 3 % commission 25.4925.
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 9974.5075f);
}

// ---- ranking ----

TEST(GameRank, RefreshesEveryTraderAndListsTheBestFirst) {
  // The rate is the gain on the starting 10,000, scaled to 365 days from the days since joining.
  // The caller has 10,000 + 100 x 12.50 x 0.97 = 11,212.50 after 10 days: 12.125 % x 36.5 =
  // 442.56. The short seller has 15,000 - 100 x 45 x 1.03 = 10,365 after 69 days: 3.65 % x 365 /
  // 69 = 19.31. A trader who joined today counts one day, which avoids a division by zero.
  Table t;
  t.d.trader(kCaller, "TEST TRADER", 10000, 1, 59);  // stale stored net worth
  t.d.trader(kOther, "OTHER TRADER", 12000, 1, 69);  // joined today: one day counts
  t.d.trader(4, "SHORT SELLER", 15000, 1, 0);
  t.d.trader(5, "LOSER", 9000, 1, 60);
  t.d.holding(2, kCaller, kAbc, 100, 10);
  t.d.holding(3, 4, kXyz, -100, 40);
  // A holding of 0 shares still has its owner and must add nothing to his net worth.
  t.d.holding(4, 5, kAbc, 0, 10);
  auto out = t.run("R", {});
  EXPECT_EQ(out, (std::vector<std::string>{
                     "Traders ranked by annualised rate of return:",
                     "Rank  Trader                        Net Worth   ROR % p.a.",
                     "  1.  OTHER TRADER                   12000.00      7300.00",
                     "  2.  TEST TRADER                    11212.50       442.56",
                     "  3.  SHORT SELLER                   10365.00        19.31",
                     "  4.  LOSER                           9000.00      -405.56",
                     "",
                 }));
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_NETWORTH), 11212.5f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_ROR), 442.5625f);
  EXPECT_FLOAT_EQ(t.d.trader_field(kOther, data::TR_ROR), 7300.0f);
  EXPECT_FLOAT_EQ(t.d.trader_field(4, data::TR_NETWORTH), 10365.0f);
  EXPECT_FLOAT_EQ(t.d.trader_field(4, data::TR_ROR), 19.307972f);
  EXPECT_FLOAT_EQ(t.d.trader_field(5, data::TR_ROR), -405.55557f);
}

// ---- the caller's own reports ----

TEST(GamePortfolio, ShowsTheGainOrLossOfEveryHolding) {
  // A long gains when the price rises, 100 x (12.50 - 10), and a short when it falls, -50 x (45 -
  // 50): the signed share count lets one formula serve both. The other trader's holding is planted
  // to show that it is left out.
  Table t;
  t.d.holding(2, kCaller, kAbc, 100, 10);
  t.d.holding(3, kCaller, kXyz, -50, 50);
  t.d.holding(4, kOther, kAbc, 10, 1);
  auto out = t.run("P", {});
  EXPECT_EQ(out, (std::vector<std::string>{
                     "   Your Stock Portfolio:",
                     "        100 shares of ABC at $ 12.50 (bought at $ 10.00)",
                     "        -50 shares of XYZ at $ 45.00 (sold   at $ 50.00)",
                     "   Gain or loss at today's prices:",
                     "        100 shares of ABC:       +250.00",
                     "        -50 shares of XYZ:       +250.00",
                     "   Total gain or loss:            +500.00",
                     "",
                 }));
  // Holdings at 0 shares keep their owner, so the report has to go by the shares and not by
  // whether the caller owns a record.
  t.d.holding(2, kCaller, kAbc, 0, 10);
  t.d.holding(3, kCaller, kXyz, 0, 50);
  out = t.run("P", {});
  EXPECT_EQ(out[1], "       You hold no shares.");
}

TEST(GameMessages, ShownMessagesAreFreedForReuse) {
  Table t;
  t.d.message(kCaller, "one");
  t.d.message(kOther, "two");
  t.d.message(kCaller, "three");
  auto out = t.run("M", {});
  EXPECT_EQ(out, (std::vector<std::string>{"Checking for messages from your broker...",
                                           "    " + FakeDialogue::pad("one", 74),
                                           "    " + FakeDialogue::pad("three", 74)}));
  // Owner 0 frees a message. The other trader's, which lies between the two freed ones, keeps its
  // owner and its flag.
  EXPECT_EQ(t.d.message_field(2, data::PM_TRADER), 0.0f);
  EXPECT_EQ(t.d.message_field(3, data::PM_TRADER), kOther);
  EXPECT_EQ(t.d.message_field(3, data::PM_FLAG), 1.0f);
  EXPECT_EQ(t.d.message_field(4, data::PM_TRADER), 0.0f);
  // The next message takes the first freed record; the file does not grow.
  t.d.message(kOther, "four");
  EXPECT_EQ(t.d.message_field(2, data::PM_TRADER), kOther);
  EXPECT_EQ(t.d.message_field(1, data::PM_TRADER), 4.0f);
  out = t.run("M", {});
  EXPECT_EQ(out.back(), "  None received!");
}

// A listing the caller stops at a pause ends there: its file is closed, what it
// would have done after the listing is not done, and the next command runs as ever.
TEST(GameListings, AStoppedListingEndsCleanlyAtItsPause) {
  Table t;
  for (int i = 0; i < 30; ++i) t.d.message(kCaller, "message " + std::to_string(i));
  // pause() raises its counter before comparing, so 1 stops at the first pause, and 0, set further
  // down, never stops.
  t.d.stop_at_pause = 1;
  auto out = t.run("M", {});
  EXPECT_EQ(t.d.pauses, 1);
  // These are the lines sent before the first pause; the exception ended the rest, yet dispatch()
  // still reported the letter as handled.
  EXPECT_EQ(out.size(), 20u);
  EXPECT_FALSE(t.d.library->channels()[data::kMessages].is_open());
  // Messages are freed only once the listing is complete, so a caller who stops early can still
  // read all 30 the next time.
  for (float r = 2; r <= 31; ++r) EXPECT_EQ(t.d.message_field(r, data::PM_TRADER), kCaller) << r;
  EXPECT_EQ(t.d.library->channels()[data::kTraders].text(data::TR_NAME).substr(0, 11),
            "TEST TRADER");
  EXPECT_EQ(t.d.s.OUT_TEXT, "");
  // The pager is gone with the listing: a long report later pauses only if it lists.
  t.d.stop_at_pause = 0;
  t.run("B", {"ABC", "10"});
  EXPECT_EQ(t.d.pauses, 1);
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), 10.0f);
}

TEST(GameNews, ShowsTheDaysCompanyAndEconomyItems) {
  Table t;
  EXPECT_EQ(t.run("N", {}), (std::vector<std::string>{"There is no market news yet."}));
  // Each line is a kind, a ticker and a text between bars, with the ticker left empty for an
  // economy item. The temporary stream closes at the end of the statement, so the next N finds the
  // whole file.
  std::ofstream(t.d.fs->resolve("BVNEWS.txt"))
      << "C|ABC|Abacus Cables reports higher quarterly earnings.\n"
      << "C|XYZ|Xylo Yards workers walk out on wildcat strike.\n"
      << "E||Oil prices fall sharply on international markets.\n";
  EXPECT_EQ(t.run("N", {}), (std::vector<std::string>{
                                "Company news:",
                                "   Abacus Cables reports higher quarterly earnings.",
                                "   Xylo Yards workers walk out on wildcat strike.",
                                "Economy news:",
                                "   Oil prices fall sharply on international markets.",
                                "",
                            }));
}

TEST(GameReports, ExchangeReportOfTheChosenIssue) {
  Table t;
  t.d.holding(2, kOther, kXyz, 30, 44);
  auto out = t.run("X", {"XYZ"});
  EXPECT_EQ(out[0], "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -");
  EXPECT_EQ(out[1], "   XYZ   Xylo Yards                  ");
  EXPECT_TRUE(contains(out, "        30 shares owned by OTHER TRADER             "));
  EXPECT_EQ(t.d.s.ISSUE_REC, kXyz);
}

TEST(GameReports, StoredTextsReachTheCallerWithoutTheirControlBytes) {
  Table t;
  // The literal is split because a hex escape takes every hex digit that follows: "\x9b5m" would
  // be read as \x9b5, too large for a char. Byte 0x9B alone can act as ESC [ on some terminals, so
  // both forms are planted.
  const std::string name =
      "EVIL\x1b[2J\x9b"
      "5m";
  t.d.trader(kOther, name, 10000, 10000, 60);
  t.d.holding(2, kOther, kXyz, 30, 44);
  t.d.stock_field(kXyz, data::ST_OUTSTANDING, 30);
  auto out = t.run("X", {"XYZ"});
  EXPECT_TRUE(contains(out, "        30 shares owned by EVIL?[2J?5m              "));
  // The bytes are replaced one for one on the way out, which keeps the columns aligned; the record
  // on disk keeps the name as it was stored.
  EXPECT_EQ(t.d.disk_text(data::kTraderFile, data::kTraderLength, kOther, data::TR_NAME),
            FakeDialogue::pad(name, 25));
}

TEST(GameReports, InstructionsFitTheScreenAndPause) {
  Table t;
  auto out = t.run("Z", {});
  EXPECT_EQ(out[0], "How to play Brimvale Rally");
  EXPECT_GT(out.size(), 40u);
  for (const auto& l : out) EXPECT_LE(l.size(), 79u) << l;
  EXPECT_EQ(t.d.pauses, 2);
}

TEST(GameReports, UnknownLettersAreLeftToTheSession) {
  Table t;
  EXPECT_FALSE(t.game.dispatch("F"));
  EXPECT_FALSE(t.game.dispatch("Q"));
  // The whole word has to match a command, not just its first letter, or this would start a sale.
  EXPECT_FALSE(t.game.dispatch("SS"));
}

// ---- the market's reports ----

TEST(GameMarket, QuotesAndStatisticsCompareWithYesterday) {
  Table t;
  // Today's price is in slot 60, so slot 59 is yesterday. The 60-day columns below still show
  // 45.000 for XYZ although slot 59 now holds 46: they come from the stored high and low, not from
  // the history.
  t.d.stock_field(kAbc, data::ST_HIST(59), 12);
  t.d.stock_field(kXyz, data::ST_HIST(59), 46);
  auto out = t.run("C", {});
  EXPECT_EQ(out, (std::vector<std::string>{
                     "Current quotes of the Brimvale Stock Exchange:",
                     "Sym  Issue                           Price   Change  60d High   60d Low",
                     "ABC  Abacus Cables                  12.500   +0.500    12.500    12.500",
                     "XYZ  Xylo Yards                     45.000   -1.000    45.000    45.000",
                     "",
                 }));
  // The index compares sums of prices: today's 57.50 against the same 57.50 in the oldest slot is
  // 100.00. Yesterday's 58 was 100.87, so the change is -0.87.
  out = t.run("D", {});
  EXPECT_EQ(out, (std::vector<std::string>{
                     "Brimvale Stock Exchange statistics:",
                     "   Market index (60 days ago = 100):   100.00   change today:   -0.87",
                     "   Issues listed: 2   advancing: 1   declining: 1   unchanged: 0",
                     "   Shares outstanding: 400",
                     "   Market value of the shares outstanding: $5000.00",
                     "   Traders on the exchange: 2",
                     "",
                 }));
}

// ABC rises by an eighth a day for 60 days, from 10.125 to 17.50; today's price is in
// slot 30, so the oldest day is slot 31.
std::vector<data::IssuePlan> rising_issue() {
  auto issues = FakeDialogue::default_issues();
  // The array counts from 0 and the slots from 1. Day 1 goes to index 30, which is slot 31; day 30
  // to slot 60; day 31 wraps round to slot 1; and day 60 ends in slot 30.
  for (int day = 1; day <= 60; ++day)
    issues[0].history[static_cast<std::size_t>((30 + day - 1) % 60)] = 10.0f + 0.125f * day;
  issues[0].price = 17.5f;
  issues[0].high = 17.5f;
  issues[0].low = 10.125f;
  return issues;
}

TEST(GameHistory, AnalysisReadsTheSlotsOldestFirst) {
  FakeDialogue d(rising_issue());
  // Record 1 is the header, so this changes no issue's price. The slot number 30 has to go to disk
  // as well as into HIST_INDEX, so that both agree on which price is today's.
  d.stock_field(1, data::ST_PRICE, 30);
  d.s.HIST_INDEX = 30;
  testing::FakeRandom random;
  Game game(d, random);
  d.answer({"ABC"});
  ASSERT_TRUE(game.dispatch("A"));
  // The history wraps round the end of the array, so reading it in plain slot order would give
  // other changes. Five days back is 16.875 and 0.625 / 16.875 = 3.70 %; the 60-day change starts
  // from the oldest price, 7.375 / 10.125 = 72.84 %. The volatility is not 0 despite the even
  // rise, because an eighth is 1.23 % of 10.125 but only 0.72 % of 17.375.
  EXPECT_EQ(d.lines(), (std::vector<std::string>{
                           "History of ABC Abacus Cables, the last 60 market days:",
                           "   Price today:            17.500",
                           "   Change over  5 days: $   +0.625  (  +3.70%)",
                           "   Change over 20 days: $   +2.500  ( +16.67%)",
                           "   Change over 60 days: $   +7.375  ( +72.84%)",
                           "   60-day high:   17.500   low:   10.125   mean:   13.813",
                           "   Volatility:       0.15% a day (standard deviation of the daily "
                           "changes)",
                           "",
                       }));
}

TEST(GameHistory, ChartDrawsOneColumnADay) {
  FakeDialogue d(rising_issue());
  d.stock_field(1, data::ST_PRICE, 30);
  d.s.HIST_INDEX = 30;
  testing::FakeRandom random;
  Game game(d, random);

  // Without graphics: one '*' a day.
  d.answer({"ABC"});
  ASSERT_TRUE(game.dispatch("G"));
  auto out = d.lines();
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], "Price history of ABC Abacus Cables, the last 60 market days:");
  std::size_t stars = 0;
  for (int row = 1; row <= 15; ++row) stars += std::count(out[row].begin(), out[row].end(), '*');
  // One star for each day over all 15 rows: no day is missing and none is drawn twice.
  EXPECT_EQ(stars, 60u);
  // Two half-cells a row: the last four days share the top row, the first four the bottom.
  EXPECT_EQ(out[1], "  17.500 |" + std::string(56, ' ') + "****");
  // 15 rows of two half-cells make 30 levels and 29 steps of 7.375 / 29 = 0.2543. A row is
  // labelled with its upper level, so the bottom one reads 10.125 + 0.254 = 10.379. The first four
  // prices round to levels 0, 0, 1 and 1, and the fifth, 10.625, to level 2 in the row above.
  EXPECT_EQ(out[15], "  10.379 |****");
  EXPECT_EQ(out[16], "         +" + std::string(60, '-'));
  EXPECT_EQ(out[18], "   High 17.500   Low 10.125   Today 17.500");

  // With graphics: bars of full and lower-half blocks, rising in colour 2.
  d.library->COL1();
  d.answer({"ABC"});
  ASSERT_TRUE(game.dispatch("G"));
  // Taken raw and not through lines(), because the colour sequences are checked first and only
  // then stripped for the layout.
  std::string sent = d.line.take();
  EXPECT_NE(sent.find(d.s.ANSI_COLOR(2) + "\xDC\xDC\xDB"), std::string::npos);
  out.clear();
  std::string plain = without_ansi(sent);
  for (std::size_t from = 0, at; (at = plain.find("\r\n", from)) != std::string::npos;
       from = at + 2)
    out.push_back(plain.substr(from, at - from));
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[1], "  17.500 |" + std::string(56, ' ') + "\xDC\xDC\xDB\xDB");
  // The 10 characters of the label and three bars. Days 1 and 2 are at level 0 and fill the lower
  // half-cell (\xDC); day 3 is at level 1 and fills the whole cell (\xDB).
  EXPECT_EQ(out[15].substr(0, 13), "  10.379 |\xDC\xDC\xDB");
  // 10 characters of label and 60 of bars, one byte each: every day's bar reaches down to the
  // bottom row.
  EXPECT_EQ(out[15].size(), 70u);
  for (const auto& l : out) EXPECT_LE(l.size(), 79u);
}

// With graphics, the caller's own name stands out in colour 7 and every other in 0.
TEST(GameRank, ShowsTheCallersOwnNameInItsColour) {
  Table t;
  t.d.trader(kCaller, "TEST TRADER", 10000, 1, 59);
  t.d.trader(kOther, "OTHER TRADER", 12000, 1, 69);
  t.d.trader(4, "LOSER", 9000, 1, 60);
  t.d.library->COL1();
  // Discards anything sent so far, so the searches below see the ranking alone.
  t.d.line.take();
  ASSERT_TRUE(t.game.dispatch("R"));
  const std::string sent = t.d.line.take();
  const std::string& mine = t.d.s.ANSI_COLOR(7);
  const std::string& other = t.d.s.ANSI_COLOR(0);
  // The name has to follow its colour sequence directly, which ties the colour to that name and
  // not just to the page.
  EXPECT_NE(sent.find(mine + "TEST TRADER "), std::string::npos);
  EXPECT_NE(sent.find(other + "OTHER TRADER "), std::string::npos);
  EXPECT_NE(sent.find(other + "LOSER "), std::string::npos);
  EXPECT_EQ(sent.find(mine + "OTHER TRADER "), std::string::npos);
}

// ---- the sysop's editor ----

TEST(GameEditor, EditsIssuesTradersAndTheLog) {
  Table t;
  t.d.sysop = true;
  // One editor session carries out five edits before Q leaves it. The trader is named in lower
  // case and still found, as ask() hands over capitals, while the company names keep their small
  // letters.
  t.run("E", {"P", "ABC", "15.5", "B", "ABC", "-3", "N", "ABC", "Abacus Cable Co", "C",
              "other trader", "500", "A", "NEW", "New Issue Co", "20", "Q"});
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_PRICE), 15.5f);
  // A new price also goes into today's history slot and widens the stored range: the high rises to
  // 15.50 and the low stays at 12.50. Otherwise the charts and quotes would disagree with the
  // price.
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_HIST(60)), 15.5f);
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_HIGH), 15.5f);
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_LOW), 12.5f);
  EXPECT_EQ(t.d.stock_value(kAbc, data::ST_BIAS), -3.0f);
  EXPECT_EQ(t.d.disk_text(data::kStockFile, data::kStockLength, kAbc, data::ST_NAME),
            FakeDialogue::pad("ABC Abacus Cable Co", 32));
  EXPECT_EQ(t.d.trader_field(kOther, data::TR_CASH), 500.0f);
  // The other trader holds no positions, so his net worth is his cash, and the editor updates both
  // fields together.
  EXPECT_EQ(t.d.trader_field(kOther, data::TR_NETWORTH), 500.0f);
  EXPECT_EQ(t.d.disk_text(data::kStockFile, data::kStockLength, 4, data::ST_NAME),
            FakeDialogue::pad("NEW New Issue Co", 32));
  // A new issue has no past, so its history is filled with the opening price; checking the first
  // and the last slot shows that neither end was left at 0.
  for (const data::Field& f :
       {data::ST_PRICE, data::ST_HIGH, data::ST_LOW, data::ST_HIST(1), data::ST_HIST(60)})
    EXPECT_EQ(t.d.stock_value(4, f), 20.0f) << f.name;
  EXPECT_EQ(t.d.stock_value(4, data::ST_OUTSTANDING), 0.0f);
  std::vector<std::pair<std::string, int>> confirmations(t.d.said.begin(), t.d.said.end());
  EXPECT_EQ(confirmations.back(),
            (std::pair<std::string, int>{"NEW New Issue Co is listed at $20.", 2}));

  // The new issue trades at once; the log switch and the log reader.
  t.d.sysop = false;
  t.run("B", {"NEW", "10"});
  EXPECT_EQ(t.d.stock_value(4, data::ST_OUTSTANDING), 10.0f);
  t.d.sysop = true;
  // L switches the log over, and with no words left the next question gets an empty answer, which
  // leaves the editor.
  t.run("E", {"L"});
  EXPECT_EQ(t.d.stock_value(1, data::ST_SYSLOG), 0.0f);
  auto log = t.d.log_lines();
  // The switch-off is itself the last entry, so the log shows why it stops there. The purchase
  // after it must add nothing.
  EXPECT_EQ(log.back(), "03-10 at 12:00 - Editor: system log switched off");
  t.run("B", {"NEW", "10"});
  EXPECT_EQ(t.d.log_lines(), log);
  auto out = t.run("E", {"L", "R"});
  EXPECT_EQ(t.d.stock_value(1, data::ST_SYSLOG), 1.0f);
  EXPECT_TRUE(contains(out, "03-10 at 12:00 - Editor: ABC is now priced at 15.5"));
  EXPECT_TRUE(contains(out, "03-10 at 12:00 - Editor: cash 500.00: OTHER TRADER"));
  EXPECT_TRUE(contains(out, "03-10 at 12:00 - Editor: system log switched on"));
}

TEST(GameEditor, RefusesValuesTheRecordsCannotHold) {
  struct Case {
    std::vector<const char*> words;
    const char* said;
  };
  const Case cases[] = {
      {{"P", "ABC", "0"}, "Please give a price from 0.125 to 9999.875."},
      {{"P", "ABC", "12000"}, "Please give a price from 0.125 to 9999.875."},
      {{"B", "ABC", "9"}, "Please give a number of eighths from -8 to 8."},
      {{"C", "NOBODY"}, "There is no trader named \"NOBODY\"."},
      {{"C", "OTHER TRADER", "1e12"}, "Please give an amount from -1000000000 to 1000000000."},
      // Numbers are decimal: no hexadecimal, exponent or spelled-out infinity.
      {{"C", "OTHER TRADER", "0x1p20"}, "Please give an amount from -1000000000 to 1000000000."},
      {{"C", "OTHER TRADER", "1e3"}, "Please give an amount from -1000000000 to 1000000000."},
      {{"C", "OTHER TRADER", "-"}, "Please give an amount from -1000000000 to 1000000000."},
      {{"C", "OTHER TRADER", "1.5.0"}, "Please give an amount from -1000000000 to 1000000000."},
      {{"P", "ABC", "0x1p4"}, "Please give a price from 0.125 to 9999.875."},
      {{"P", "ABC", "inf"}, "Please give a price from 0.125 to 9999.875."},
      {{"A", "AB1"}, "A ticker symbol is three letters, A to Z."},
      {{"A", "XYZ"}, "The symbol XYZ is taken already."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    FakeDialogue d;
    testing::FakeRandom random;
    Game game(d, random);
    // The editor refuses everyone else at the door, and then none of the value checks would be
    // reached.
    d.sysop = true;
    auto before = d.snapshot();
    d.words.assign(c.words.begin(), c.words.end());
    d.words.push_back("Q");
    ASSERT_TRUE(game.dispatch("E"));
    ASSERT_FALSE(d.said.empty());
    EXPECT_EQ(d.said.back(), (std::pair<std::string, int>{c.said, 4}));
    EXPECT_EQ(d.snapshot(), before);
  }
}

}  // namespace
}  // namespace bv::host

namespace bv::host {
namespace {

TEST(GameLog, AFullSystemLogLosesTheEventNotTheTrade) {
  Table t;
  t.d.holding(2, kCaller, kAbc, 100, 10);
  // The log's count has reached the most a 2-byte count can number.
  data::RecordChannel log;
  // A second channel on the library's own log file changes just the count in its header. It is
  // closed before the command, so that the new count is on disk when the trade tries to write its
  // entry.
  log.open(*t.d.fs, data::kLogFile, data::kLogLength);
  log.get(1);
  log.set(data::SM_COUNT, 32767.0f);
  log.put(1);
  log.close();
  auto out = t.run("S", {"ABC", "40"});
  // The sale gives the same figures as the first selling test, 485 in cash and 60 shares left, so
  // a log that cannot take the entry does not stop or alter the booking. at() fails the test with
  // an exception if the line is missing.
  EXPECT_EQ(out.at(1), "You sold 40 shares of ABC at $12.5 per");
  EXPECT_FLOAT_EQ(t.d.trader_field(kCaller, data::TR_CASH), 10485.0f);
  EXPECT_EQ(t.d.owner_field(2, data::OW_SHARES), 60.0f);
  // The text of the entry that could not be written must not stay behind, where it could mix with
  // the next thing printed.
  EXPECT_EQ(t.d.s.OUT_TEXT, "");
}

}  // namespace
}  // namespace bv::host
