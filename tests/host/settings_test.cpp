/*
 * Checks how the board's settings are read from text, how faults in that text are reported, and
 * how one setting is written back. Text goes in either straight through parse_settings, with a
 * label that stands for the file name, or through load_settings from a file in a temporary
 * directory. Both give a Settings whose unset keys keep their defaults, or throw a SettingsError
 * that starts with the label or path. The last tests cover board_name, which chooses between the
 * setting and the name the board passes, and with_setting, which edits the text and leaves its
 * other lines alone.
 */
#include "host/board/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/temp_dir.h"

namespace bv::host {
namespace {

using bv::testing::TempDir;

// Nothing is written to the directory, so the load must take an absent file as an empty one and
// not throw.
TEST(HostSettings, MissingFileGivesTheDefaults) {
  TempDir dir;
  Settings s = load_settings(dir.path() + "/brimvale.cfg");
  EXPECT_EQ(s.bbs_name, "Brimvale Board");
  EXPECT_TRUE(s.credits);
  EXPECT_EQ(s.title_file, "BVTITLE");
  EXPECT_EQ(s.sysop_name, "SYSOP");
  EXPECT_EQ(s.local_minutes, 60);
  EXPECT_EQ(s.server_minutes, 60);
  EXPECT_EQ(s.idle_minutes, 5);
  EXPECT_EQ(s.lock_wait_seconds, 30);
  EXPECT_EQ(s.author, "The Brimvale Developers");
  EXPECT_EQ(s.phone1, "555-0100");
  EXPECT_EQ(s.phone2, "555-0101");
  EXPECT_EQ(s.msr_port, 1022);
  EXPECT_EQ(s.mcr_port, 1020);
  EXPECT_FALSE(s.utf8);
}

// Each expected line starts with a newline, so a key on the very first line would not be found;
// the text has to open with a comment. The ports are written in hex, 0x3FE for the default 1022
// and 0x3FC for 1020. BBS_NAME stays commented out because setting it, even to its default, would
// override the name the board passes.
TEST(HostSettings, DefaultFileNamesEveryKeyAndReadsBackAsTheDefaults) {
  std::string text = default_settings_text();
  for (const char* line :
       {"\n# BBS_NAME = Brimvale Board\n", "\nCREDITS = yes\n", "\nTITLE_FILE = BVTITLE\n",
        "\nSYSOP_NAME = SYSOP\n", "\nLOCAL_MINUTES = 60\n", "\nSERVER_MINUTES = 60\n",
        "\nIDLE_MINUTES = 5\n", "\nLOCK_WAIT_SECONDS = 30\n",
        "\nAUTHOR = The Brimvale Developers\n", "\nPHONE1 = 555-0100\n", "\nPHONE2 = 555-0101\n",
        "\nMSR_PORT = 0x3FE\n", "\nMCR_PORT = 0x3FC\n", "\nUTF8 = no\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.substr(0, 2), "# ");
  TempDir dir;
  EXPECT_EQ(load_settings(dir.write("brimvale.cfg", text)), Settings{});
}

// The file is written in capitals and loaded in lower case, so the name must be found whatever its
// case. The text opens with a UTF-8 byte order mark and ends its lines with CR LF, and neither may
// reach a key or value. A # starts a comment only at the start of a line, so "The Pit #2" stays
// whole, and quotes keep the spaces that trimming would remove.
TEST(HostSettings, ValuesOverrideTheDefaults) {
  TempDir dir;
  dir.write("BRIMVALE.CFG",
            "\xEF\xBB\xBF# the board\r\n"
            "\r\n"
            "  bbs_name   =   The Pit #2  \r\n"
            "Credits = Off\r\n"
            "title_file=PITTITLE\r\n"
            "SysOp_Name = \"  Big Al  \"\r\n"
            "LOCAL_MINUTES = 1440\r\n"
            "server_minutes = 1\r\n"
            "IDLE_MINUTES = 120\r\n"
            "lock_wait_seconds = 600\r\n"
            "AUTHOR = Someone Else\r\n"
            "PHONE1 =\r\n"
            "MSR_PORT = 0x2fe\r\n"
            "MCR_PORT = 764\r\n"
            "UTF8 = TRUE\r\n"
            "   # indented comment\r\n");
  Settings s = load_settings(dir.path() + "/brimvale.cfg");
  EXPECT_EQ(s.bbs_name, "The Pit #2");
  EXPECT_FALSE(s.credits);
  EXPECT_EQ(s.title_file, "PITTITLE");
  EXPECT_EQ(s.sysop_name, "  Big Al  ");
  EXPECT_EQ(s.local_minutes, 1440);
  EXPECT_EQ(s.server_minutes, 1);
  EXPECT_EQ(s.idle_minutes, 120);
  EXPECT_EQ(s.lock_wait_seconds, 600);
  EXPECT_EQ(s.author, "Someone Else");
  // A key with nothing after the = is set to empty, while PHONE2, absent from the file, keeps its
  // default.
  EXPECT_EQ(s.phone1, "");
  EXPECT_EQ(s.phone2, "555-0101");
  EXPECT_EQ(s.msr_port, 0x2FE);
  EXPECT_EQ(s.mcr_port, 764);
  EXPECT_TRUE(s.utf8);
}

TEST(HostSettings, BooleanSpellings) {
  struct Case {
    const char* text;
    bool value;
  };
  const Case cases[] = {{"yes", true}, {"YES", true},    {"true", true}, {"On", true}, {"1", true},
                        {"no", false}, {"False", false}, {"off", false}, {"0", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(parse_settings(std::string("UTF8 = ") + c.text, "x").utf8, c.value) << c.text;
  }
}

// One character more is refused, as the table of malformed lines shows.
TEST(HostSettings, EightyCharacterTextIsTheLongestAccepted) {
  std::string eighty(80, 'x');
  EXPECT_EQ(parse_settings("AUTHOR = " + eighty, "x").author, eighty);
}

TEST(HostSettings, MalformedLinesAreErrorsWithFileLineAndFault) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"BBS_NAME Brimvale", "line 1: expected KEY = value, not \"BBS_NAME Brimvale\""},
      {"# c\n\nCOLOUR = 3", "line 3: unknown key \"COLOUR\""},
      {"= 3", "line 1: no key before '='"},
      {"LOCAL_MINUTES = abc",
       "line 1: LOCAL_MINUTES must be a whole number from 1 to 1440, not \"abc\""},
      {"LOCAL_MINUTES = 0",
       "line 1: LOCAL_MINUTES must be a whole number from 1 to 1440, not \"0\""},
      {"SERVER_MINUTES = 1441",
       "line 1: SERVER_MINUTES must be a whole number from 1 to 1440, not \"1441\""},
      {"LOCK_WAIT_SECONDS = 0",
       "line 1: LOCK_WAIT_SECONDS must be a whole number from 1 to 600, not \"0\""},
      {"IDLE_MINUTES = 121",
       "line 1: IDLE_MINUTES must be a whole number from 1 to 120, not \"121\""},
      {"IDLE_MINUTES = -1",
       "line 1: IDLE_MINUTES must be a whole number from 1 to 120, not \"-1\""},
      {"IDLE_MINUTES = 2.5",
       "line 1: IDLE_MINUTES must be a whole number from 1 to 120, not \"2.5\""},
      {"IDLE_MINUTES =", "line 1: IDLE_MINUTES must be a whole number from 1 to 120, not \"\""},
      {"MSR_PORT = 0x10000",
       "line 1: MSR_PORT must be a whole number from 0x0 to 0xFFFF, not \"0x10000\""},
      {"MCR_PORT = 99999999999999999999999",
       "line 1: MCR_PORT must be a whole number from 0x0 to 0xFFFF, not "
       "\"99999999999999999999999\""},
      {"CREDITS = maybe", "line 1: CREDITS must be yes or no, not \"maybe\""},
      {"BBS_NAME = A\tB", "line 1: BBS_NAME holds a control character"},
      {"BBS_NAME = A\x1b[2JB", "line 1: BBS_NAME holds a control character"},
      {"AUTHOR = " + std::string(81, 'x'), "line 1: AUTHOR is longer than 80 characters"},
      {"TITLE_FILE =", "line 1: TITLE_FILE must not be empty"},
      {"BBS_NAME = A\r\nbbs_name = B", "line 2: BBS_NAME is already set on line 1"},
  };
  for (const Case& c : cases) {
    try {
      parse_settings(c.text, "brimvale.cfg");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), "brimvale.cfg " + c.message);
    }
  }
}

TEST(HostSettings, ErrorFromAFileNamesThatFile) {
  TempDir dir;
  std::string file = dir.write("brimvale.cfg", "CREDITS = yes\nIDLE_MINUTES = 0\n");
  try {
    load_settings(file);
    FAIL() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()),
              file + " line 2: IDLE_MINUTES must be a whole number from 1 to 120, not \"0\"");
  }
}

}  // namespace
}  // namespace bv::host

namespace bv::host {
namespace {

TEST(HostSettings, BoardNameIsBbsNameWhenSetElseTheBoardsOwn) {
  const Settings unset = parse_settings("# BBS_NAME = Brimvale Board\n", "x");
  // The value equals the default, so bbs_name alone cannot tell the two apart; Settings has to
  // keep whether the key was set.
  const Settings set = parse_settings("BBS_NAME = Brimvale Board\n", "x");
  struct Case {
    const Settings& settings;
    std::string from_board, shown;
  } cases[] = {
      {unset, "Night Owl", "Night Owl"},
      {unset, "", "Brimvale Board"},
      {unset, std::string(79, 'x') + " yz", std::string(79, 'x')},  // cut to 80, trimmed
      {set, "Night Owl", "Brimvale Board"},
  };
  // The long name has 82 characters: the cut to 80 leaves 79 x's and a space, and the trim then
  // drops the space.
  for (const Case& c : cases) EXPECT_EQ(board_name(c.settings, c.from_board), c.shown);
}

}  // namespace
}  // namespace bv::host

namespace bv::host {
namespace {

// The key's line is found whatever its case and rewritten with the key as passed, keeping its own
// CR LF. A commented-out line does not count as the key's line, so the setting is added at the
// end, after a newline is given to a last line that lacks one.
TEST(HostSettings, WithSettingReplacesTheKeysLineOrAddsOneAndKeepsTheRest) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"# x\r\nplayer_name =\r\nUTF8 = no\r\n", "# x\r\nPLAYER_NAME = Ann Lee\r\nUTF8 = no\r\n"},
      {"# PLAYER_NAME = old\nUTF8 = no", "# PLAYER_NAME = old\nUTF8 = no\nPLAYER_NAME = Ann Lee\n"},
      {"", "PLAYER_NAME = Ann Lee\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_setting(c.before, "PLAYER_NAME", "Ann Lee", "x"), c.after) << c.before;
  // The 80-character limit holds on writing too, so a value that could not be read back is
  // refused.
  EXPECT_THROW(with_setting("", "PLAYER_NAME", std::string(81, 'x'), "x"), SettingsError);
}

}  // namespace
}  // namespace bv::host
