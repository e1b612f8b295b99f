#include "bvsubs/session/leaving.h"

#include "bvsubs/program_end.h"

namespace bv::session {

namespace {

struct Warning {
  float below;  // seconds left under which the warning is due
  float level;
  const char* text;
};

// Most urgent first: the first row that is due and above the level given so far wins,
// so a warning the time left has already fallen past is never given.
constexpr Warning kWarnings[] = {
    {1.0f, 5.0f, "Sorry but your time has expired!"},
    {61.0f, 4.0f, "CAUTION! [1] minute remaining before time expires..."},
    {121.0f, 3.0f, "CAUTION! [2] minutes remaining before time expires..."},
    {181.0f, 2.0f, "CAUTION! [3] minutes remaining before time expires..."},
};

constexpr double kPauseSeconds = 2.5;
constexpr double kPollInterval = 0.05;
constexpr double kDaySeconds = 86400.0;

}  // namespace

void Leaving::piece(const std::string& text, int colour, bool end_line) {
  s_.COLOR_NO = static_cast<float>(colour);
  s_.OUT_TEXT = text;
  if (end_line)
    printer_.PRT_LN();
  else
    printer_.PRT_LNX();
}

void Leaving::centred(const std::string& text, int colour) {
  s_.COLOR_NO = static_cast<float>(colour);
  s_.OUT_TEXT = text;
  printer_.CENTER();
}

void Leaving::empty_line() {
  s_.OUT_TEXT.clear();
  printer_.PRT_LN();
}

void Leaving::WARN_MSG() {
  float left = s_.TIME_ALLOWED - s_.TIME_USED;
  for (const Warning& w : kWarnings) {
    if (left < w.below && w.level > s_.WARN_LEVEL) {
      s_.WARN_TEXT = w.text;
      s_.WARN_LEVEL = w.level;
      s_.WARN_PENDING = 1.0f;
      return;
    }
  }
}

void Leaving::WARN_PRT() {
  if (s_.WARN_PENDING != 1.0f) return;
  printer_.PRT_LN();  // whatever OUT_TEXT holds, normally nothing
  empty_line();
  s_.COLOR_NO = 4;
  s_.OUT_PREFIX += '\a';
  s_.OUT_TEXT = s_.WARN_TEXT;
  printer_.PRT_LN();
  s_.WARN_TEXT.clear();
  s_.WARN_PENDING = 0.0f;
  empty_line();
}

void Leaving::PROGEXIT() {
  if (s_.CREDITS_FLAG == 1.0f) USEREXIT();
  if (on_makers_board()) {
    piece("To ", 0, false);
    piece("Help ", 2, false);
    piece("Us Improve The Quality Of The ", 0, false);
    piece("Brimvale ", 3, false);
    piece("Rally", 1, false);
    piece(", ", 0, false);
    piece("Please", 7, true);
    piece("Leave A [", 0, false);
    piece("C", 6, false);
    piece("]omment To The Sysop With Your Suggestions. ", 0, false);
    piece("Thank You!", 2, true);
  } else {
    printer_.PRT_LN();  // whatever OUT_TEXT holds, normally nothing
    piece("Thanks For Playing The ", 2, false);
    piece("Brimvale ", 3, false);
    piece("Rally ", 1, false);
    piece(", ", 0, false);
    // Left open: the return message of PCB_RET follows on this line after the pause.
    piece(s_.USER_NAME + " . . . ", 6, false);
  }
  PCB_RET();
  throw ProgramEnd{false};
}

void Leaving::USEREXIT() {
  console_.CLR_SCR();
  empty_line();
  centred("A Presentation Of", 0);
  centred(s_.BBS_NAME, 6);
  empty_line();
  centred("$$$  The Brimvale  Rally  $$$", 3);
  centred("Version " + s_.PROG_VERSION + " By", 4);
  centred(credits_.author, 7);
  empty_line();
  centred("A Stock Market", 0);
  centred("Simulation", 0);
  empty_line();
  centred("Latest Releases Available From", 5);
  centred(kMakersBoard, 2);
  centred("Node 1   " + credits_.phone1 + "   300-38400 (HST)bps", 7);
  centred("Node 2   " + credits_.phone2 + "   300-19200 (HST)bps", 7);
  empty_line();
  empty_line();
}

void Leaving::PCB_RET() {
  // The clock counts seconds since midnight, so a pause across midnight sees it
  // fall back and adds a day.
  const double start = clock_.seconds();
  for (;;) {
    double now = clock_.seconds();
    double elapsed = now - start;
    if (now < start) elapsed += kDaySeconds;
    if (elapsed >= kPauseSeconds) break;
    clock_.sleep(kPollInterval);
  }
  if (!on_makers_board()) {
    piece("POOF %#$@&!", 5, true);
    piece("Returning to ", 3, false);
    piece(s_.BBS_NAME, 7, false);
    piece(". Please ", 3, false);
    piece("stand by ", 4, false);
    piece("for a moment . . .", 3, true);
  }
  carrier_.PRGEXIT();
}

}  // namespace bv::session
