#include "host/board/dropfile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "host/board/settings.h"
#include "host/board_drop_files.h"
#include "host/cli/door.h"

namespace bv::host {
namespace {

using bv::testing::TempDir;

// A PCBOARD.SYS record as a board writes it, field by field at its offset.
std::string pcboard_record() {
  std::string r;
  r += "-1";                         // 0 display
  r += " 0";                         // 2 printer
  r += "-1";                         // 4 page bell
  r += "-1";                         // 6 caller alarm
  r += " ";                          // 8 sysop flag
  r += "-1";                         // 9 error corrected
  r += "Y";                          // 11 graphics
  r += "A";                          // 12 node chat
  r += "9600 ";                      // 13 DTE speed
  r += "2400 ";                      // 18 connect speed
  r += std::string("\x07\x00", 2);   // 23 user record 7
  r += "JOHN           ";            // 25 first name
  r += "SECRET      ";               // 40 password
  r += std::string("\x3c\x02", 2);   // 52 logon minute 572
  r += std::string("\x0a\x00", 2);   // 54 minutes used
  r += "09:32";                      // 56 logon time
  r += std::string("\x3c\x00", 2);   // 61 time allowed
  r += std::string("\x00\x02", 2);   // 63 download KB
  r += "\x01";                       // 65 conference
  r += std::string(5, '\0');         // 66 joined
  r += std::string(5, '\0');         // 71 scanned
  r += std::string(2, '\0');         // 76 conference minutes
  r += std::string(2, '\0');         // 78 credit minutes
  r += "    ";                       // 80 language
  r += "JOHN SMITH               ";  // 84 full name
  r += std::string("\x2d\x00", 2);   // 109 minutes left 45
  r += "3";                          // 111 node
  r += "23:00";                      // 112 event time
  r += " 0";                         // 117 event active
  r += " 0";                         // 119 slide
  r += std::string(4, '\0');         // 121 message number
  r += "1";                          // 125 comm port
  r += "  ";                         // 126 reserved
  return r;
}

std::string lines(const std::vector<std::string>& ls, const std::string& end) {
  std::string s;
  for (const auto& l : ls) s += l + end;
  return s;
}

std::vector<std::string> door32(const std::string& type, const std::string& handle,
                                const std::string& name, const std::string& minutes,
                                const std::string& emulation) {
  return {type, handle, "38400", "Test BBS 1.0", "17", name, "JD", "100", minutes, emulation, "4"};
}

std::vector<std::string> door_sys(const std::string& port, const std::string& name,
                                  const std::string& graphics) {
  std::vector<std::string> l = {port,   "19200",    "8",        "2",        "19200",
                                "Y",    "N",        "Y",        "Y",        name,
                                "Town", "555-1234", "555-4321", "PASSWORD", "110",
                                "12",   "01-02-26", "7560",     "126",      graphics};
  for (int i = 21; i <= 52; ++i) l.push_back("0");
  return l;
}

TEST(HostDropFile, PcboardSysRecordIsDecodedAndKept) {
  TempDir dir;
  std::string record = pcboard_record();
  ASSERT_EQ(record.size(), 128u);
  DropInfo info = read_drop_file(dir.write("PCBOARD.SYS", record));
  EXPECT_EQ(info.kind, DropInfo::Kind::PcboardSys);
  EXPECT_EQ(info.record, record);
  EXPECT_EQ(info.first_name, "JOHN");
  EXPECT_EQ(info.full_name, "JOHN SMITH");
  EXPECT_EQ(info.connect_speed, "2400");
  EXPECT_TRUE(info.graphics);
  EXPECT_EQ(info.minutes_left, 45);
  EXPECT_EQ(info.node, 3);
  EXPECT_EQ(info.comm_port, 1);
  EXPECT_EQ(info.comm_type, DropInfo::kSerial);
  EXPECT_EQ(info.comm_handle, -1);
  EXPECT_EQ(info.path, dir.path() + "/PCBOARD.SYS");
}

TEST(HostDropFile, PcboardSysLongerThanOneRecordUsesTheFirst128Bytes) {
  TempDir dir;
  std::string record = pcboard_record();
  DropInfo info = read_drop_file(dir.write("pcboard.sys", record + std::string(72, 'X')));
  EXPECT_EQ(info.record, record);
  EXPECT_EQ(info.full_name, "JOHN SMITH");
}

TEST(HostDropFile, PcboardSysOf144BytesHoldsSecondsOnlyInWwivsLayout) {
  // WWIV's additions: ANSI '1', a last-event date, zero minute, '0' '0', conference.
  const std::string wwiv =
      std::string("1") + "12/01/26" + std::string(2, '\0') + "00" + std::string(3, '\0');
  // PCBoard 15's and Synchronet's: binary flags, country, code page, Y and N.
  const std::string binary = std::string("\x01\x01\x00\xb5\x01YN", 7) + std::string(9, '\0');
  ASSERT_EQ(wwiv.size(), 16u);
  ASSERT_EQ(binary.size(), 16u);
  struct Case {
    std::string additions;
    std::string at109;
    int minutes;
    std::string stored;
  };
  const Case cases[] = {
      {wwiv, std::string("\x48\x02", 2), 9, std::string("\x09\x00", 2)},      // 584 seconds
      {wwiv, std::string("\x3b\x00", 2), 0, std::string("\x00\x00", 2)},      // 59 seconds
      {wwiv, std::string("\x40\x9c", 2), 666, std::string("\x9a\x02", 2)},    // 40000 seconds
      {binary, std::string("\x48\x02", 2), 584, std::string("\x48\x02", 2)},  // minutes
      {binary, std::string("\x09\x00", 2), 9, std::string("\x09\x00", 2)},
  };
  for (const Case& c : cases) {
    std::string r = pcboard_record();
    r.replace(109, 2, c.at109);
    DropInfo info = parse_drop_file(DropInfo::Kind::PcboardSys, r + c.additions, "PCBOARD.SYS");
    EXPECT_EQ(info.minutes_left, c.minutes) << c.minutes;
    EXPECT_EQ(info.record.substr(109, 2), c.stored) << c.minutes;
    EXPECT_EQ(info.record.size(), 128u);
  }
}

TEST(HostDropFile, PcboardSysShorterThanOneRecordIsAnError) {
  TempDir dir;
  std::string file = dir.write("PCBOARD.SYS", pcboard_record().substr(0, 127));
  try {
    read_drop_file(file);
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "drop file " + file + ": is 127 bytes long; a PCBOARD.SYS record has 128");
  }
}

TEST(HostDropFile, PcboardSysMinutesAreClampedInFieldAndRecord) {
  struct Case {
    std::string bytes;
    int minutes;
    std::string stored;
  };
  const Case cases[] = {
      {std::string("\xff\xff", 2), 0, std::string("\x00\x00", 2)},     // -1
      {std::string("\x00\x80", 2), 0, std::string("\x00\x00", 2)},     // -32768
      {std::string("\xff\x7f", 2), 1440, std::string("\xa0\x05", 2)},  // 32767
      {std::string("\xa1\x05", 2), 1440, std::string("\xa0\x05", 2)},  // 1441
      {std::string("\xa0\x05", 2), 1440, std::string("\xa0\x05", 2)},  // 1440
      {std::string("\x00\x00", 2), 0, std::string("\x00\x00", 2)},
  };
  for (const Case& c : cases) {
    std::string r = pcboard_record();
    r.replace(109, 2, c.bytes);
    DropInfo info = parse_drop_file(DropInfo::Kind::PcboardSys, r, "PCBOARD.SYS");
    EXPECT_EQ(info.minutes_left, c.minutes);
    EXPECT_EQ(info.record.substr(109, 2), c.stored);
  }
}

TEST(HostDropFile, PcboardSysGraphicsLetterNodeAndPort) {
  struct Case {
    char graphics, node, port;
    bool ansi;
    int node_no, port_no, comm_type;
  };
  const Case cases[] = {
      {'Y', '3', '1', true, 3, 1, DropInfo::kSerial},
      {'y', '\x0c', '2', true, 12, 2, DropInfo::kSerial},  // node as a binary byte
      {'1', ' ', '0', true, 0, 0, DropInfo::kLocal},
      {'N', '9', '\x01', false, 9, 1, DropInfo::kSerial},
      {'7', '1', ' ', false, 1, 0, DropInfo::kLocal},  // a 7-bit caller: plain text
      {' ', '1', '0', false, 1, 0, DropInfo::kLocal},
  };
  for (const Case& c : cases) {
    std::string r = pcboard_record();
    r[11] = c.graphics;
    r[111] = c.node;
    r[125] = c.port;
    DropInfo info = parse_drop_file(DropInfo::Kind::PcboardSys, r, "PCBOARD.SYS");
    EXPECT_EQ(info.graphics, c.ansi) << c.graphics;
    EXPECT_EQ(info.node, c.node_no) << int(c.node);
    EXPECT_EQ(info.comm_port, c.port_no) << int(c.port);
    EXPECT_EQ(info.comm_type, c.comm_type) << int(c.port);
  }
}

TEST(HostDropFile, ControlBytesAndEscapesAreStrippedFromNamesAndRecord) {
  std::string r = pcboard_record();
  r.replace(25, 15,
            std::string("\x1b[2JBO\x07"
                        "B\x00       ",
                        15));
  r.replace(84, 25, std::string("\x1b[1;31mBOB\x7f EVIL\r\n       ", 25));
  DropInfo info = parse_drop_file(DropInfo::Kind::PcboardSys, r, "PCBOARD.SYS");
  EXPECT_EQ(info.first_name, "BOB");
  EXPECT_EQ(info.full_name, "BOB EVIL");
  EXPECT_EQ(info.record.substr(25, 15), "BOB            ");
  EXPECT_EQ(info.record.substr(84, 25), "BOB EVIL                 ");
}

TEST(HostDropFile, StripControlsTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"A\x1b[1;31mB", "AB"},
      {"A\x1bOPB", "AB"},
      {"A\x1bxB", "AB"},
      {"\x01\x7f"
       "A\tB\x1b",
       "AB"},
      {"A\x1b[12\x07"
       "B",
       "AB"},
      {"A\x1b[", "A"},
      {"Caf\x82", "Caf\x82"},
      {"M\xfcller", "M\xfcller"},  // CP437 letters stay
  };
  for (const Case& c : cases) EXPECT_EQ(strip_controls(c.in), c.out) << c.in;
}

TEST(HostDropFile, BlankNameIsAnError) {
  std::string r = pcboard_record();
  r.replace(25, 15, std::string(15, ' '));
  r.replace(84, 25, std::string("\x1b[2J") + std::string(21, ' '));
  EXPECT_THROW(parse_drop_file(DropInfo::Kind::PcboardSys, r, "PCBOARD.SYS"), DropFileError);
}

TEST(HostDropFile, Door32SysTelnetWithCrLf) {
  TempDir dir;
  DropInfo info = read_drop_file(
      dir.write("DOOR32.SYS", lines(door32("2", "5", "Jane Doe", "75", "1"), "\r\n")));
  EXPECT_EQ(info.kind, DropInfo::Kind::Door32Sys);
  EXPECT_EQ(info.comm_type, DropInfo::kTelnet);
  EXPECT_EQ(info.comm_handle, 5);
  EXPECT_EQ(info.full_name, "Jane Doe");
  EXPECT_EQ(info.first_name, "Jane");
  EXPECT_EQ(info.connect_speed, "38400");
  EXPECT_TRUE(info.graphics);
  EXPECT_FALSE(info.utf8);
  EXPECT_EQ(info.minutes_left, 75);
  EXPECT_EQ(info.node, 4);
  ASSERT_EQ(info.record.size(), 128u);
  EXPECT_EQ(info.record.substr(11, 1), "Y");
  EXPECT_EQ(info.record.substr(18, 5), "38400");
  EXPECT_EQ(info.record.substr(25, 15), "Jane           ");
  EXPECT_EQ(info.record.substr(84, 25), "Jane Doe                 ");
  EXPECT_EQ(info.record.substr(109, 2), std::string("\x4b\x00", 2));
  EXPECT_EQ(info.record.substr(111, 1), "4");
  EXPECT_EQ(info.record.substr(125, 1), " ");
  EXPECT_EQ(info.record.substr(121, 4), std::string(4, '\0'));
  EXPECT_EQ(info.record.substr(0, 11), std::string(11, ' '));
}

TEST(HostDropFile, Door32SysLocalWithLf) {
  TempDir dir;
  DropInfo info =
      read_drop_file(dir.write("DOOR32.SYS", lines(door32("0", "0", "Al", "30", "0"), "\n")));
  EXPECT_EQ(info.comm_type, DropInfo::kLocal);
  EXPECT_EQ(info.comm_handle, 0);  // the caller's line only if it is a socket
  EXPECT_EQ(info.connect_speed, "Local");
  EXPECT_FALSE(info.graphics);
  EXPECT_EQ(info.record.substr(11, 1), "N");
  EXPECT_EQ(info.record.substr(18, 5), "Local");
  EXPECT_EQ(info.record.substr(125, 1), "0");
}

TEST(HostDropFile, Door32SysMinutesClampedAndFieldsDecoded) {
  struct Case {
    std::string minutes, emulation;
    int left;
    bool ansi, utf8;
  };
  const Case cases[] = {
      {"-5", "1", 0, true, false},      {"99999999999999999999999999", "4", 1440, true, false},
      {"1441", "2", 1440, true, false}, {" 60 ", "1 UTF-8", 60, true, true},
      {"60", "0", 60, false, false},
  };
  for (const Case& c : cases) {
    DropInfo info =
        parse_drop_file(DropInfo::Kind::Door32Sys,
                        lines(door32("1", "3", "X Y", c.minutes, c.emulation), "\n"), "DOOR32.SYS");
    EXPECT_EQ(info.minutes_left, c.left) << c.minutes;
    EXPECT_EQ(info.graphics, c.ansi) << c.emulation;
    EXPECT_EQ(info.utf8, c.utf8) << c.emulation;
  }
}

TEST(HostDropFile, Door32SysFaultsAreErrorsWithTheirLine) {
  struct Case {
    std::string text, message;
  };
  auto good = door32("2", "5", "Jane Doe", "75", "1");
  auto with = [&](std::size_t line, const std::string& v) {
    auto l = good;
    l[line - 1] = v;
    return lines(l, "\r\n");
  };
  const Case cases[] = {
      {lines(std::vector<std::string>(good.begin(), good.begin() + 10), "\r\n"),
       "has 10 lines; DOOR32.SYS needs 11"},
      {"", "has 0 lines; DOOR32.SYS needs 11"},
      {with(1, "X"), "line 1 (communications type) is not a number: \"X\""},
      {with(1, "3"), "line 1 (communications type) must be 0, 1 or 2, not 3"},
      {with(2, "2147483648"), "line 2 (communications handle) is out of range: 2147483648"},
      {with(9, "lots"), "line 9 (minutes left) is not a number: \"lots\""},
      {with(10, "ANSI"), "line 10 (emulation) is not a number: \"ANSI\""},
      {with(11, ""), "line 11 (node) is not a number: \"\""},
      {[&] {
         auto l = good;
         l[5] = "\x1b[0m";
         l[6] = "";
         return lines(l, "\n");
       }(),
       "has no caller name"},
  };
  for (const Case& c : cases) {
    try {
      parse_drop_file(DropInfo::Kind::Door32Sys, c.text, "DOOR32.SYS");
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const DropFileError& e) {
      EXPECT_EQ(std::string(e.what()), "drop file DOOR32.SYS: " + c.message);
    }
  }
}

TEST(HostDropFile, Door32SysHandleFallsBackWhenRealNameIsEmptyAndLongNamesAreCut) {
  auto l = door32("2", "5", "", "75", "1");
  l[6] = "Handle";
  DropInfo a = parse_drop_file(DropInfo::Kind::Door32Sys, lines(l, "\n"), "d");
  EXPECT_EQ(a.full_name, "Handle");

  l = door32("2", "5", "Bartholomew-Maximilian Q. Longname", "75", "1");
  DropInfo b = parse_drop_file(DropInfo::Kind::Door32Sys, lines(l, "\n"), "d");
  EXPECT_EQ(b.full_name, "Bartholomew-Maximilian Q.");
  EXPECT_EQ(b.first_name, "Bartholomew-Max");
  EXPECT_EQ(b.record.substr(84, 25), "Bartholomew-Maximilian Q.");
  EXPECT_EQ(b.record.substr(25, 15), "Bartholomew-Max");
}

TEST(HostDropFile, ConnectSpeedOfMoreThanFiveDigitsIsWrittenInThousands) {
  auto l = door32("2", "5", "Jane Doe", "75", "1");
  l[2] = "115200";
  DropInfo info = parse_drop_file(DropInfo::Kind::Door32Sys, lines(l, "\n"), "d");
  EXPECT_EQ(info.connect_speed, "115K");
  EXPECT_EQ(info.record.substr(18, 5), "115K ");
}

TEST(HostDropFile, DoorSys) {
  TempDir dir;
  DropInfo info =
      read_drop_file(dir.write("DOOR.SYS", lines(door_sys("COM2:", "Rick Smith", "GR"), "\r\n")));
  EXPECT_EQ(info.kind, DropInfo::Kind::DoorSys);
  EXPECT_EQ(info.comm_type, DropInfo::kSerial);
  EXPECT_EQ(info.comm_port, 2);
  EXPECT_EQ(info.comm_handle, -1);
  EXPECT_EQ(info.connect_speed, "19200");
  EXPECT_EQ(info.node, 2);
  EXPECT_EQ(info.full_name, "Rick Smith");
  EXPECT_EQ(info.first_name, "Rick");
  EXPECT_EQ(info.minutes_left, 126);
  EXPECT_TRUE(info.graphics);
  EXPECT_EQ(info.record.substr(84, 25), "Rick Smith               ");
  EXPECT_EQ(info.record.substr(109, 2), std::string("\x7e\x00", 2));
  EXPECT_EQ(info.record.substr(111, 1), "2");
  EXPECT_EQ(info.record.substr(125, 1), "2");
}

TEST(HostDropFile, DoorSysLocalNoGraphicsAndShortFiles) {
  auto l = door_sys("COM0:", "Sysop Person", "NG");
  DropInfo local = parse_drop_file(DropInfo::Kind::DoorSys, lines(l, "\n"), "DOOR.SYS");
  EXPECT_EQ(local.comm_type, DropInfo::kLocal);
  EXPECT_EQ(local.connect_speed, "Local");
  EXPECT_FALSE(local.graphics);

  l.resize(20);  // the old short form is enough
  EXPECT_EQ(parse_drop_file(DropInfo::Kind::DoorSys, lines(l, "\n"), "DOOR.SYS").minutes_left, 126);
  l.resize(19);
  try {
    parse_drop_file(DropInfo::Kind::DoorSys, lines(l, "\n"), "DOOR.SYS");
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_STREQ(e.what(), "drop file DOOR.SYS: has 19 lines; DOOR.SYS needs at least 20");
  }
  l = door_sys("PORT1", "Sysop Person", "GR");
  try {
    parse_drop_file(DropInfo::Kind::DoorSys, lines(l, "\n"), "DOOR.SYS");
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_STREQ(e.what(),
                 "drop file DOOR.SYS: line 1 (communications port) is not of the form COMn: "
                 "\"PORT1\"");
  }
}

TEST(HostDropFile, NamesAreFoundInAnyLetterCase) {
  TempDir dir;
  dir.write("door32.sys", lines(door32("2", "5", "Jane Doe", "75", "1"), "\n"));
  DropInfo by_path = read_drop_file(dir.path() + "/DOOR32.SYS");
  EXPECT_EQ(by_path.kind, DropInfo::Kind::Door32Sys);
  EXPECT_EQ(by_path.path, dir.path() + "/door32.sys");

  TempDir other;
  other.write("Pcboard.Sys", pcboard_record());
  EXPECT_EQ(read_drop_file(other.path()).kind, DropInfo::Kind::PcboardSys);
}

TEST(HostDropFile, DirectoryPrefersDoor32ThenPcboardThenDoorSys) {
  TempDir dir;
  dir.write("DOOR.SYS", lines(door_sys("COM1:", "Rick Smith", "GR"), "\r\n"));
  EXPECT_EQ(read_drop_file(dir.path()).kind, DropInfo::Kind::DoorSys);
  dir.write("PCBOARD.SYS", pcboard_record());
  EXPECT_EQ(read_drop_file(dir.path()).kind, DropInfo::Kind::PcboardSys);
  dir.write("door32.sys", lines(door32("2", "5", "Jane Doe", "75", "1"), "\n"));
  EXPECT_EQ(read_drop_file(dir.path()).kind, DropInfo::Kind::Door32Sys);
}

TEST(HostDropFile, UnusualNamesAreRecognisedByContent) {
  TempDir dir;
  EXPECT_EQ(read_drop_file(dir.write("a.dat", lines(door32("2", "5", "J D", "7", "1"), "\n"))).kind,
            DropInfo::Kind::Door32Sys);
  EXPECT_EQ(read_drop_file(dir.write("b.dat", lines(door_sys("COM1:", "R S", "GR"), "\n"))).kind,
            DropInfo::Kind::DoorSys);
  EXPECT_EQ(read_drop_file(dir.write("c.dat", pcboard_record())).kind, DropInfo::Kind::PcboardSys);
  std::string junk = dir.write("d.dat", "hello\n");
  try {
    read_drop_file(junk);
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "drop file " + junk +
                  ": is neither a 128-byte PCBOARD.SYS record nor a DOOR32.SYS, DOOR.SYS, "
                  "CHAIN.TXT or DORINFOx.DEF file");
  }
}

TEST(HostDropFile, MissingFileOrDirectoryWithoutOne) {
  TempDir dir;
  try {
    read_drop_file(dir.path() + "/PCBOARD.SYS");
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_EQ(std::string(e.what()), "drop file " + dir.path() + "/PCBOARD.SYS does not exist");
  }
  try {
    read_drop_file(dir.path());
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "no drop file (DOOR32.SYS, PCBOARD.SYS, DOOR.SYS, CHAIN.TXT or DORINFOx.DEF) in " +
                  dir.path());
  }
}

}  // namespace
}  // namespace bv::host

namespace bv::host {
namespace {

TEST(HostDropFile, EveryBoardsFileNamesTheTraderWithTwoMinutesLeft) {
  for (const auto& c : bv::testing::board_drop_files()) {
    TempDir dir;
    std::string path = dir.write(c.file, c.bytes);
    TraderName trader = std::string(c.config).find("USE_ALIAS = yes") != std::string::npos
                            ? TraderName::Alias
                            : TraderName::RealName;
    DropInfo info = read_drop_file(path, trader);
    SCOPED_TRACE(std::string(c.board) + " " + c.file);
    EXPECT_EQ(info.kind, kind_of_name(c.file));
    EXPECT_EQ(info.full_name, c.trader);
    EXPECT_EQ(info.minutes_left, 2);
    EXPECT_EQ(door_line(info), "stdio");
    EXPECT_EQ(board_name(Settings{}, info.board_name), c.board_name);
    // The same file read from its folder.
    EXPECT_EQ(read_drop_file(dir.path(), trader).full_name, c.trader);
  }
}

TEST(HostDropFile, FileNameDecidesTheKind) {
  struct Case {
    const char* name;
    std::optional<DropInfo::Kind> kind;
  } cases[] = {
      {"chain.txt", DropInfo::Kind::ChainTxt},
      {"DORINFO1.DEF", DropInfo::Kind::DorinfoDef},
      {"dorinfo.def", DropInfo::Kind::DorinfoDef},
      {"DORINFOA.DEF", DropInfo::Kind::DorinfoDef},
      {"DORINFO12.DEF", std::nullopt},
      {"DORINFO-.DEF", std::nullopt},
      {"Door32.Sys", DropInfo::Kind::Door32Sys},
      {"door.sys", DropInfo::Kind::DoorSys},
      {"pcboard.sys", DropInfo::Kind::PcboardSys},
      {"CHAIN.TXT.bak", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of_name(c.name), c.kind) << c.name;
  // CHAIN.TXT begins with a user number, as DOOR32.SYS begins with a type: only a file
  // whose name says nothing is judged by its content.
  TempDir dir;
  std::string chain = bv::testing::wwiv_chain();
  EXPECT_EQ(read_drop_file(dir.write("CHAIN.TXT", chain)).full_name, "Cassie Nova");
  EXPECT_EQ(read_drop_file(dir.write("caller.txt", chain)).kind, DropInfo::Kind::ChainTxt);
  EXPECT_EQ(read_drop_file(dir.write("caller.def", bv::testing::synchronet_dorinfo())).kind,
            DropInfo::Kind::DorinfoDef);
}

TEST(HostDropFile, DorinfoAndChainFieldsAndFaults) {
  DropInfo sync = parse_drop_file(DropInfo::Kind::DorinfoDef, bv::testing::synchronet_dorinfo(),
                                  "/bbs/node3/DORINFO3.DEF");
  EXPECT_EQ(sync.node, 3);
  EXPECT_TRUE(sync.graphics);
  EXPECT_EQ(sync.comm_type, DropInfo::kSerial);
  EXPECT_EQ(sync.comm_port, 1);
  EXPECT_EQ(sync.connect_speed, "115K");
  EXPECT_EQ(sync.record.substr(84, 25), "ZHIVAGO                  ");
  DropInfo local = parse_drop_file(DropInfo::Kind::DorinfoDef,
                                   bv::testing::dorinfo_first_name_twice(), "DORINFO.DEF");
  EXPECT_EQ(local.node, 1);
  EXPECT_EQ(local.connect_speed, "Local");
  EXPECT_EQ(local.first_name, "ADA");
  DropInfo chain =
      parse_drop_file(DropInfo::Kind::ChainTxt, bv::testing::wwiv_chain(), "chain.txt");
  EXPECT_EQ(chain.comm_type, DropInfo::kLocal);  // "KB": a local caller
  EXPECT_TRUE(chain.graphics);
  EXPECT_EQ(chain.alias, "CASSANDRA");
  EXPECT_EQ(chain.real_name, "Cassie Nova");

  auto with = [](std::string text, int line, const std::string& value) {
    std::vector<std::string> ls;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      ls.push_back(text.substr(at, nl - at));
    ls[line - 1] = value;
    return lines(ls, "\n");
  };
  struct Case {
    DropInfo::Kind kind;
    std::string text, message;
  } cases[] = {
      {DropInfo::Kind::DorinfoDef, "A\nB\nC\nCOM0\n", "has 4 lines; DORINFOx.DEF needs 12"},
      {DropInfo::Kind::DorinfoDef, with(bv::testing::wwiv_dorinfo(), 4, "LPT1"),
       "line 4 (communications port) is not COMn or a number: \"LPT1\""},
      {DropInfo::Kind::DorinfoDef, with(bv::testing::wwiv_dorinfo(), 12, "lots"),
       "line 12 (minutes left) is not a number: \"lots\""},
      {DropInfo::Kind::DorinfoDef, with(with(bv::testing::wwiv_dorinfo(), 7, ""), 8, " "),
       "has no caller name"},
      {DropInfo::Kind::ChainTxt, "1\nA\nB\n", "has 3 lines; CHAIN.TXT needs at least 20"},
      {DropInfo::Kind::ChainTxt, with(bv::testing::wwiv_chain(), 16, "12.5x"),
       "line 16 (seconds left) is not a number: \"12.5x\""},
  };
  for (const auto& c : cases) {
    try {
      parse_drop_file(c.kind, c.text, "F");
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const DropFileError& e) {
      EXPECT_EQ(std::string(e.what()), "drop file F: " + c.message);
    }
  }
}

TEST(HostDropFile, SeveralDorinfoFilesInAFolderAreAnError) {
  TempDir dir;
  dir.write("DORINFO1.DEF", bv::testing::wwiv_dorinfo());
  EXPECT_EQ(read_drop_file(dir.path()).full_name, "CASSANDRA");
  dir.write("dorinfo2.def", bv::testing::wwiv_dorinfo());
  try {
    read_drop_file(dir.path());
    FAIL() << "no error";
  } catch (const DropFileError& e) {
    EXPECT_EQ(std::string(e.what()), "several DORINFOx.DEF files in " + dir.path() +
                                         " (DORINFO1.DEF, dorinfo2.def): name the node's file "
                                         "with --dropfile");
  }
}

}  // namespace
}  // namespace bv::host
