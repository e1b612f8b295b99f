// The door information record as the board writes it, and the title screen as the
// caller and the sysop see it.
#include "bvsubs/session/door_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "bvsubs/program_end.h"
#include "data/byte_helpers.h"
#include "fakes/rig.h"

namespace bv::testing {
namespace {

using data::test::TempDir;

const std::string E = "\x1b";

// A door information record written by hand, field by field at its offset. The
// binary fields hold bytes a text copy could mangle: NULs, 0xFF, high bytes.
std::string door_record() {
  using namespace std::string_literals;
  std::string r;
  r += "-1"s;                         //   0 display
  r += " 0"s;                         //   2 printer
  r += "-1"s;                         //   4 page bell
  r += " 0"s;                         //   6 caller alarm
  r += "S"s;                          //   8 sysop flag
  r += "-1"s;                         //   9 error correction
  r += "Y"s;                          //  11 graphics letter
  r += "A"s;                          //  12 node chat
  r += "38400"s;                      //  13 DTE speed
  r += "14400"s;                      //  18 connect speed
  r += "\xD2\x04"s;                   //  23 user record 1234
  r += "JOHN           "s;            //  25 first name, 15
  r += "HUNTER2     "s;               //  40 password, 12
  r += "\x58\x02"s;                   //  52 logon minute 600
  r += "\x0A\x00"s;                   //  54 minutes used 10
  r += "10:00"s;                      //  56 logon time
  r += "\x3C\x00"s;                   //  61 time allowed 60
  r += "\xFF\xFF"s;                   //  63 download kB -1
  r += "\x07"s;                       //  65 conference
  r += "\x81\x00\x00\x00\x01"s;       //  66 conferences joined
  r += "\x03\x00\x00\x00\x00"s;       //  71 conferences scanned
  r += "\x00\x00"s;                   //  76 conference minutes
  r += "\x05\x00"s;                   //  78 credit minutes
  r += ".ENG"s;                       //  80 language
  r += "JOHN DOE                 "s;  //  84 full name, 25
  r += "\x2D\x00"s;                   // 109 minutes left 45
  r += "2"s;                          // 111 node
  r += "04:30"s;                      // 112 event time
  r += "-1"s;                         // 117 event active
  r += " 0"s;                         // 119 slide
  r += "\x00\x40\x1A\x8B"s;           // 121 message number (single)
  r += "1"s;                          // 125 com port
  r += "\x00\xE9"s;                   // 126 reserved
  return r;
}

struct DoorInfoTest : ::testing::Test {
  DoorInfoTest() { r.s.BBS_NAME = "Night Owl BBS"; }

  void write_file(const std::string& name, const std::string& bytes) {
    dir.write(name, data::test::bytes_of(bytes));
  }
  // The host's part of the start: open the file as one 128-byte record, map, read, copy.
  void load(const std::string& bytes) {
    write_file("PCBOARD.SYS", bytes);
    channels.open(data::kOwners, "PCBOARD.SYS", 128);
    door.SYS_FLD();
    channels[data::kOwners].get(1);
    door.SYS_GET();
  }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::make_directory_files(dir.path());
  data::Channels channels{*files};
  Rig r;
  session::DoorInfo door{r.s, channels, &r.line, r.screen, r.carrier, r.printer, r.console};
};

TEST_F(DoorInfoTest, RecordIsBuiltToItsLength) {
  ASSERT_EQ(door_record().size(), 128u);
}

TEST_F(DoorInfoTest, EveryFieldIsCopiedRawFromItsOffset) {
  load(door_record());
  using namespace std::string_literals;
  const struct {
    std::string State::*field;
    std::string value;
  } expected[] = {
      {&State::SYS_DISPLAY, "-1"},
      {&State::SYS_PRINTER, " 0"},
      {&State::SYS_PAGEBELL, "-1"},
      {&State::SYS_ALARM, " 0"},
      {&State::SYS_SYSOPFLAG, "S"},
      {&State::SYS_ERRCORR, "-1"},
      {&State::SYS_GRAPHICS, "Y"},
      {&State::SYS_NODECHAT, "A"},
      {&State::SYS_DTESPEED, "38400"},
      {&State::CONNECT_SPEED, "14400"},
      {&State::SYS_USERREC, "\xD2\x04"s},
      {&State::USER_NAME, "JOHN           "},
      {&State::SYS_PASSWORD, "HUNTER2     "},
      {&State::SYS_LOGONMIN, "\x58\x02"s},
      {&State::SYS_USEDMIN, "\x0A\x00"s},
      {&State::SYS_LOGONTIME, "10:00"},
      {&State::SYS_ALLOWED, "\x3C\x00"s},
      {&State::SYS_DLKB, "\xFF\xFF"s},
      {&State::SYS_CONF, "\x07"s},
      {&State::SYS_CONFJOINED, "\x81\x00\x00\x00\x01"s},
      {&State::SYS_CONFSCANNED, "\x03\x00\x00\x00\x00"s},
      {&State::SYS_CONFADD, "\x00\x00"s},
      {&State::SYS_CREDIT, "\x05\x00"s},
      {&State::SYS_LANG, ".ENG"},
      {&State::USER_FULLNAME, "JOHN DOE                 "},
      {&State::SYS_MINLEFT, "\x2D\x00"s},
      {&State::SYS_NODE, "2"},
      {&State::SYS_EVENTTIME, "04:30"},
      {&State::SYS_EVENTON, "-1"},
      {&State::SYS_SLIDE, " 0"},
      {&State::SYS_MSGNO, "\x00\x40\x1A\x8B"s},
      {&State::SYS_COMPORT, "1"},
      {&State::SYS_RESERVED, "\x00\xE9"s},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(r.s.*expected[i].field, expected[i].value) << "field " << i + 1;
  EXPECT_EQ(r.line.sent, "");  // nothing of the record is sent anywhere
}

TEST_F(DoorInfoTest, ChannelTwoMustHoldTheDoorInformationRecord) {
  EXPECT_THROW(door.SYS_FLD(), session::DoorInfoError);  // nothing open

  channels.open(data::kOwners, "BVOWNERS.dat", 12);  // the holdings file, not the record
  EXPECT_THROW(door.SYS_FLD(), session::DoorInfoError);

  channels.close(data::kOwners);
  write_file("PCBOARD.SYS", door_record());
  channels.open(data::kOwners, "PCBOARD.SYS", 128);
  EXPECT_THROW(door.SYS_GET(), session::DoorInfoError);  // not mapped yet
  EXPECT_EQ(r.s.USER_NAME, "");
}

TEST_F(DoorInfoTest, ShortFileIsRefusedAndNothingIsCopied) {
  for (std::size_t length : {0u, 1u, 127u}) {
    write_file("PCBOARD.SYS", door_record().substr(0, length));
    channels.open(data::kOwners, "PCBOARD.SYS", 128);
    door.SYS_FLD();
    channels[data::kOwners].get(1);
    try {
      door.SYS_GET();
      ADD_FAILURE() << length << " bytes were accepted";
    } catch (const session::DoorInfoError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("PCBOARD.SYS is shorter than one 128-byte door information record"),
                std::string::npos)
          << what;
      EXPECT_EQ(what.find("HUNTER2"), std::string::npos);
    }
    EXPECT_EQ(r.s.USER_NAME, "") << length;
    EXPECT_EQ(r.s.SYS_PASSWORD, "") << length;
    channels.close(data::kOwners);
  }
}

TEST_F(DoorInfoTest, TitleScreenBytesWithoutGraphics) {
  r.colour.COL0();
  r.s.LINE_END1 = "<1>";
  r.s.LINE_END2 = "<2>";
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLE", "Brimvale Rally\r\n  Stock Exchange\n\n");
  write_file("BVTITLEG", "never read\n");
  door.WELC();
  EXPECT_EQ(r.sent(),
            "\f<1><2>\r\n"
            "Brimvale Rally<1><2>\r\n"
            "  Stock Exchange<1><2>\r\n"
            "<1><2>\r\n"  // the file's own empty line
            "<1><2>\r\n"  // the empty line after the file
            "Press [Enter");
  EXPECT_EQ(r.s.OUT_TEXT, "] To Continue...");
  EXPECT_EQ(r.s.DISPLAY_FILE, "BVTITLE");
  EXPECT_TRUE(door.title_found());
}

TEST_F(DoorInfoTest, TitleScreenBytesWithGraphicsReadTheGFileAsItStands) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLE", "plain\n");
  write_file("bvtitleg", "\x1b[1;31mRed title\x1b[0m\n");
  door.WELC();
  EXPECT_EQ(r.sent(), E + "[0;37;40m\f\r\n" +                      // the clear
                          E + "[1;31mRed title" + E + "[0m\r\n" +  // untouched, no colour of ours
                          E + "[0;37;40m\r\n" +                    // the empty line
                          E + "[0;37;40mPress [" + E + "[1;33;40mEnter");
  EXPECT_EQ(r.s.DISPLAY_FILE, "BVTITLEG");
  EXPECT_EQ(r.s.OUT_TEXT, "] To Continue...");
  EXPECT_EQ(r.s.COLOR_NO, 0.0f);
}

TEST_F(DoorInfoTest, ConsoleCarriesOutTheFileColoursAndThePromptSitsOnRow22) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.LOCAL_DISPLAY = 0;  // the console device gets the title whatever the display
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLEG", "\x1b[1;31mRed\x1b[0m plain\nline two\n");
  door.WELC();
  EXPECT_EQ(r.row(1), "Red plain");
  EXPECT_EQ(r.screen.cell(1, 1).fg, 12);
  EXPECT_EQ(r.screen.cell(1, 5).fg, 7);
  EXPECT_EQ(r.row(2), "line two");
  EXPECT_EQ(r.screen.row(), 22);
  EXPECT_EQ(r.screen.col(), 1);

  r.s.LOCAL_DISPLAY = 1;  // with the display on the prompt shows at row 22
  r.s.DISPLAY_FILE = "BVTITLE";
  door.WELC();
  EXPECT_EQ(r.row(22), "Press [Enter");
  EXPECT_EQ(r.screen.cell(22, 1).fg, 7);
  EXPECT_EQ(r.screen.cell(22, 8).fg, 14);
}

TEST_F(DoorInfoTest, LocalModeSendsNothingAndMakesNoCarrierCheck) {
  r.s.LOCAL_MODE = 1;
  r.line.drop_carrier();  // a carrier check would end the program
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLE", "Title\n");
  EXPECT_NO_THROW(door.WELC());
  EXPECT_EQ(r.line.sent, "");
  EXPECT_EQ(r.row(1), "Title");
  EXPECT_EQ(r.row(22), "Press [Enter");
}

TEST_F(DoorInfoTest, MissingTitleFileStillGivesTheEmptyLineAndThePrompt) {
  r.colour.COL0();
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLE", "only the plain one\n");
  r.s.GRAPHICS_MODE = 1;  // asks for BVTITLEG, which is not there
  door.WELC();
  EXPECT_FALSE(door.title_found());
  EXPECT_EQ(r.sent(), "\f\r\n\r\nPress [Enter");
  EXPECT_EQ(r.s.DISPLAY_FILE, "BVTITLEG");
  EXPECT_EQ(r.s.OUT_TEXT, "] To Continue...");
}

// Carrier present for the first reads of the modem status register, gone afterwards.
struct DroppingPorts : platform::Ports {
  int carrier_reads = 0;
  std::uint8_t mcr = 0x0A;
  std::uint8_t in(unsigned a) override {
    if (a == platform::LinePorts::kCom1Mcr) return mcr;
    return carrier_reads-- > 0 ? 0xB0 : 0x30;
  }
  void out(unsigned a, std::uint8_t v) override {
    if (a == platform::LinePorts::kCom1Mcr) mcr = v;
  }
};

TEST_F(DoorInfoTest, LostCarrierStopsTheTitleBeforeTheNextLine) {
  // The printer keeps the rig's own carrier watch; only the title lines use this one:
  // the first passes, the second finds the carrier gone.
  DroppingPorts ports;
  ports.carrier_reads = 1;
  session::CarrierWatch watch{r.s, ports, &r.line, r.screen, r.colour};
  session::DoorInfo d{r.s, channels, &r.line, r.screen, watch, r.printer, r.console};
  r.s.DISPLAY_FILE = "BVTITLE";
  write_file("BVTITLE", "one\ntwo\nthree\n");
  try {
    d.WELC();
    FAIL() << "WELC returned";
  } catch (const ProgramEnd& end) {
    EXPECT_TRUE(end.carrier_lost);
  }
  EXPECT_EQ(r.line.sent, "\f\r\none\r\n");
  EXPECT_FALSE(r.line.is_open());
  EXPECT_EQ(ports.mcr, 0x0B);
}

}  // namespace
}  // namespace bv::testing
