// Time warnings and the leaving sequence as the caller sees them: the warning ladder,
// the farewell bytes on the maker's board and on any other, the pause on the clock,
// and the line handed back with DTR raised.
#include "bvsubs/session/leaving.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bvsubs/program_end.h"
#include "fakes/rig.h"

namespace bv::testing {
namespace {

// Checks session::Leaving against a Rig of fakes by comparing the exact bytes sent, the warning
// fields, and the time slept. A test sets fields of r.s, calls a method of Leaving and reads the
// output from r.sent() or r.line.sent. PROGEXIT ends by throwing ProgramEnd, so its callers must
// expect the exception, while PCB_RET and USEREXIT return normally. Tests that need a special
// clock or other credits build their own Leaving.
const std::string E = "\x1b";
// Every constant is a whole escape sequence setting intensity, foreground and black background.
// The numbering does not follow the ANSI colour order: C1 is bright blue (34) and C4 bright red
// (31).
const std::string C0 = E + "[0;37;40m", C1 = E + "[1;34;40m", C2 = E + "[1;32;40m",
                  C3 = E + "[1;36;40m", C4 = E + "[1;31;40m", C5 = E + "[1;35;40m",
                  C6 = E + "[1;33;40m", C7 = E + "[1;37;40m";

struct LeavingTest : ::testing::Test {
  LeavingTest() {
    r.s.BBS_NAME = "Night Owl BBS";
    // The name is padded to 15 characters, and the farewell keeps the padding: 11 spaces plus one
    // separator give the 12 before ". . .".
    r.s.USER_NAME = "JOHN           ";
    r.clock.set_time(12, 0, 0);
  }
  // PROGEXIT must end the program; true when it did so normally.
  bool leave() {
    try {
      leaving.PROGEXIT();
    } catch (const ProgramEnd& end) {
      return !end.carrier_lost;
    }
    // Reached only if PROGEXIT returned, which counts as a failure just as a lost carrier does.
    return false;
  }
  Rig r;
  // Must stay below r: members are built in declaration order, and this one takes parts of r.
  session::Leaving leaving{r.s, r.printer, r.console, r.carrier, r.clock};
};

TEST_F(LeavingTest, WarningLadder) {
  const std::string k3 = "CAUTION! [3] minutes remaining before time expires...";
  const std::string k2 = "CAUTION! [2] minutes remaining before time expires...";
  const std::string k1 = "CAUTION! [1] minute remaining before time expires...";
  const std::string k0 = "Sorry but your time has expired!";
  // The first five values are the state before the call, the last three the state after it. Levels
  // 2, 3, 4 and 5 go with k3, k2, k1 and k0, so a level records the last warning given. The half
  // seconds are exact in a float, which lets the results be compared with EXPECT_EQ.
  const struct {
    float allowed, used, level;
    float pending;
    std::string text;
    float want_level, want_pending;
    std::string want_text;
  } cases[] = {
      {3600, 3419.5f, 0, 0, "", 2, 1, k3},       // 180.5 s left
      {3600, 3419, 0, 0, "", 0, 0, ""},          // 181 s: nothing yet
      {3600, 3480, 2, 0, "", 3, 1, k2},          // 120 s after the three-minute warning
      {3600, 3570, 2, 0, "", 4, 1, k1},          // 30 s: the two-minute warning is skipped
      {3600, 3570, 4, 0, "", 4, 0, ""},          // the one-minute warning is given once
      {3600, 3599.5f, 4, 0, "", 5, 1, k0},       // 0.5 s
      {3600, 3599, 0, 0, "", 4, 1, k1},          // 1 s left is not yet expired
      {3600, 3650, 3, 0, "", 5, 1, k0},          // overrun
      {3600, 3600, 5, 0, "", 5, 0, ""},          // 0 s at level 5: nothing
      {3600, 3600, 5, 1, "held", 5, 1, "held"},  // and a waiting warning stays waiting
  };
  for (const auto& c : cases) {
    r.s.TIME_ALLOWED = c.allowed;
    r.s.TIME_USED = c.used;
    r.s.WARN_LEVEL = c.level;
    r.s.WARN_PENDING = c.pending;
    r.s.WARN_TEXT = c.text;
    leaving.WARN_MSG();
    EXPECT_EQ(r.s.WARN_LEVEL, c.want_level) << c.used;
    EXPECT_EQ(r.s.WARN_PENDING, c.want_pending) << c.used;
    EXPECT_EQ(r.s.WARN_TEXT, c.want_text) << c.used;
  }
  // WARN_MSG only stores the text and sets the pending mark; sending is left to WARN_PRT.
  EXPECT_EQ(r.line.sent, "");
}

TEST_F(LeavingTest, WarningPrintsBehindABellAndIsCleared) {
  // COL1 turns the colour codes on; without it the same texts come out plain, as the pause test
  // below shows. The prefix is emptied so that the expected bytes start with the output of the
  // call itself.
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.WARN_LEVEL = 3;
  r.s.WARN_PENDING = 1;
  r.s.WARN_TEXT = "CAUTION! [2] minutes remaining before time expires...";
  // A prompt still waiting here must go out ahead of the warning, on a line of its own.
  r.s.OUT_TEXT = "Command? ";
  leaving.WARN_PRT();
  EXPECT_EQ(r.sent(), C0 + "Command? \r\n" + C0 + "\r\n" + "\a" + C4 +
                          "CAUTION! [2] minutes remaining before time expires...\r\n" + C0 +
                          "\r\n");
  EXPECT_EQ(r.s.WARN_TEXT, "");
  EXPECT_EQ(r.s.WARN_PENDING, 0.0f);
  // The level outlives the printing. Were it reset, the next WARN_MSG would raise the same warning
  // again.
  EXPECT_EQ(r.s.WARN_LEVEL, 3.0f);

  leaving.WARN_PRT();  // nothing waits any more
  // The pending mark decides, not the text: with the mark at 0 this text is neither printed nor
  // cleared.
  r.s.WARN_TEXT = "stale";
  leaving.WARN_PRT();
  EXPECT_EQ(r.sent(), "");
  EXPECT_EQ(r.s.WARN_TEXT, "stale");
}

TEST_F(LeavingTest, FarewellOnAnyOtherBoard) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  EXPECT_TRUE(leave());
  EXPECT_EQ(r.line.sent, C0 + "\r\n" +                                                 //
                             C2 + "Thanks For Playing The " + C3 + "Brimvale " + C1 +  //
                             "Rally " + C0 + ", " + C6 + "JOHN            . . . " +    //
                             C5 + "POOF %#$@&!\r\n" +                                  //
                             C3 + "Returning to " + C7 + "Night Owl BBS" + C3 +        //
                             ". Please " + C4 + "stand by " + C3 + "for a moment . . .\r\n");
  EXPECT_FALSE(r.line.is_open());
  // DTR stays up although the line is closed, since dropping it would normally make a modem hang
  // up on the caller.
  EXPECT_TRUE(r.line.dtr());
}

TEST_F(LeavingTest, FarewellOnTheMakersBoard) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.BBS_NAME = "The Harrowgate BBS";
  EXPECT_TRUE(leave());
  EXPECT_EQ(r.line.sent,
            C0 + "To " + C2 + "Help " + C0 + "Us Improve The Quality Of The " + C3 + "Brimvale " +
                C1 + "Rally" + C0 + ", " + C7 + "Please\r\n" + C0 + "Leave A [" + C6 + "C" + C0 +
                "]omment To The Sysop With Your Suggestions. " + C2 + "Thank You!\r\n");
  EXPECT_FALSE(r.line.is_open());
  EXPECT_TRUE(r.line.dtr());
  EXPECT_GT(r.clock.slept, 2.45);  // the pause is kept on the maker's board too
}

TEST_F(LeavingTest, OnlyTheExactMakersNameCountsAsTheMakersBoard) {
  for (const char* name :
       {"the harrowgate bbs", "The Harrowgate BBS ", " The Harrowgate BBS", "The Harrowgate"}) {
    // A fresh rig for each name keeps the searches from matching an earlier farewell. Colour is
    // left off, so each phrase is one unbroken string.
    Rig rig;
    rig.s.BBS_NAME = name;
    session::Leaving l{rig.s, rig.printer, rig.console, rig.carrier, rig.clock};
    EXPECT_THROW(l.PROGEXIT(), ProgramEnd);
    EXPECT_NE(rig.line.sent.find("Thanks For Playing The "), std::string::npos) << name;
    EXPECT_NE(rig.line.sent.find("POOF %#$@&!\r\nReturning to " + std::string(name) + ". "),
              std::string::npos)
        << name;
  }
}

// A clock that notes what the caller had received when the pause began.
struct WatchingClock : FakeClock {
  explicit WatchingClock(FakeLine& l) : line(l) {}
  void sleep(double s) override {
    // Only the first sleep takes the copy. If no sleep came, it would stay empty and the
    // comparison in the test would fail.
    if (polls++ == 0) sent_at_pause = line.sent;
    // The base call must remain: it moves the fake time on, and the pause ends by that time.
    FakeClock::sleep(s);
  }
  FakeLine& line;
  int polls = 0;
  std::string sent_at_pause;
};

TEST_F(LeavingTest, ThePoofFollowsThePauseOnTheOpenThanksLine) {
  WatchingClock clock{r.line};
  // The fixture set only r.clock, so this separate clock needs its own start time.
  clock.set_time(12, 0, 0);
  session::Leaving l{r.s, r.printer, r.console, r.carrier, clock};
  EXPECT_THROW(l.PROGEXIT(), ProgramEnd);
  EXPECT_EQ(clock.sent_at_pause,
            "\r\nThanks For Playing The Brimvale Rally , JOHN            . . . ");
  EXPECT_EQ(r.line.sent.substr(clock.sent_at_pause.size()),
            "POOF %#$@&!\r\nReturning to Night Owl BBS. Please stand by for a moment . . .\r\n");
  EXPECT_GT(clock.polls, 1);  // polled with sleeps between, not one long wait
}

// A clock that gives up instead of letting a pause that never ends hang the test.
struct BoundedClock : FakeClock {
  void sleep(double s) override {
    // A 2.5 second pause fits in 1000 polls as long as the sleeps average at least 2.5 ms.
    if (++polls > 1000) throw std::runtime_error("the pause does not end");
    FakeClock::sleep(s);
  }
  int polls = 0;
};

TEST_F(LeavingTest, PauseIsTwoAndAHalfSecondsAcrossMidnightToo) {
  const struct {
    int h, m, s;
    // Seconds count from midnight. Noon is 43200, so the pause ends at 43202.5; 23:59:59 is 86399,
    // and 86401.5 wraps to 1.5. A plain wait for 86401.5 would never end. The upper bounds leave
    // 0.06 s for the last poll to overshoot.
    double end_from, end_to;
  } cases[] = {{12, 0, 0, 43202.5, 43202.56}, {23, 59, 59, 1.5, 1.56}, {23, 59, 58, 0.5, 0.56}};
  for (const auto& c : cases) {
    Rig rig;
    BoundedClock clock;
    clock.set_time(c.h, c.m, c.s);
    session::Leaving l{rig.s, rig.printer, rig.console, rig.carrier, clock};
    ASSERT_NO_THROW(l.PCB_RET()) << c.h;
    EXPECT_GE(clock.seconds(), c.end_from) << c.h;
    EXPECT_LT(clock.seconds(), c.end_to) << c.h;
    EXPECT_GT(clock.slept, 2.45) << c.h;  // the sleeps add up to the pause
    EXPECT_LT(clock.slept, 2.56) << c.h;
    EXPECT_FALSE(rig.line.is_open());
    EXPECT_TRUE(rig.line.dtr());
  }
}

TEST_F(LeavingTest, CreditsScreenCentresEveryLine) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  session::Leaving l{r.s,       r.printer, r.console,
                     r.carrier, r.clock,   session::Credits{"A. Author", "555-1111", "555-2222"}};
  l.USEREXIT();
  // The counts follow an 80-column line, rounded down: "A Presentation Of" has 17 characters, and
  // (80 - 17) / 2 gives 31. The colour code comes before the spaces and takes no column.
  auto centred = [](const std::string& colour, int spaces, const std::string& text) {
    return colour + std::string(spaces, ' ') + text + "\r\n";
  };
  const std::string empty = C0 + "\r\n";
  EXPECT_EQ(r.sent(), C0 + "\f\r\n" + empty +                                  //
                          centred(C0, 31, "A Presentation Of") +               //
                          centred(C6, 33, "Night Owl BBS") + empty +           //
                          centred(C3, 25, "$$$  The Brimvale  Rally  $$$") +   //
                          centred(C4, 32, "Version BR2.0 By") +                //
                          centred(C7, 35, "A. Author") + empty +               //
                          centred(C0, 33, "A Stock Market") +                  //
                          centred(C0, 35, "Simulation") + empty +              //
                          centred(C5, 25, "Latest Releases Available From") +  //
                          centred(C2, 31, "The Harrowgate BBS") +              //
                          centred(C7, 21, "Node 1   555-1111   300-38400 (HST)bps") +
                          centred(C7, 21, "Node 2   555-2222   300-19200 (HST)bps") + empty +
                          empty);
  EXPECT_TRUE(r.line.is_open());  // the credits alone do not leave
}

TEST_F(LeavingTest, CreditsComeFirstWhenAskedFor) {
  r.s.CREDITS_FLAG = 1;
  r.s.PROG_VERSION = "BR2.0";
  EXPECT_TRUE(leave());
  const std::string& sent = r.line.sent;
  // rfind with position 0 can match only at the very start, so nothing may be sent before the
  // credits.
  EXPECT_EQ(sent.rfind("\f\r\n\r\n" + std::string(31, ' ') + "A Presentation Of\r\n", 0), 0u);
  // The fixture passes no Credits, so this name and the number below are the defaults.
  EXPECT_NE(sent.find("The Brimvale Developers\r\n"), std::string::npos);
  EXPECT_NE(sent.find("Node 1   555-0100   300-38400 (HST)bps\r\n"), std::string::npos);
  // The two blank lines closing the credits are part of the search text, so the match marks their
  // end.
  std::size_t credits_end = sent.find("300-19200 (HST)bps\r\n\r\n\r\n");
  std::size_t thanks = sent.find("Thanks For Playing The ");
  ASSERT_NE(credits_end, std::string::npos);
  EXPECT_GT(thanks, credits_end);
}

}  // namespace
}  // namespace bv::testing
