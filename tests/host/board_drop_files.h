// Drop files as real boards write them, line for line: the file name each gives it,
// its line ends, its letter case and the quirks of its writer. Every file here
// describes a caller with two minutes left, in the board's own unit.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bv::testing {

struct BoardDropFile {
  const char* board;  // for messages
  const char* file;   // the name the board gives the file
  std::string bytes;
  const char* trader;      // the trader the door must make of it (default settings)
  const char* config;      // settings for the market ("" for the defaults)
  const char* board_name;  // the board the caller is sent back to (default settings)

  // How a test's name shows the case.
  friend void PrintTo(const BoardDropFile& f, std::ostream* os) { *os << f.board << " " << f.file; }
};

inline std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// DOOR32.SYS for a door on standard input and output: communications type 2 with a
// handle of -1, CR LF line ends.
inline std::string enigma_door32(const std::string& end) {
  return joined({"2", "-1", "115200", "Brimvale Test Board", "1", "Ada Lovelace", "countess", "30",
                 "2", "1", "1"},
                end);
}

// Standard-input doors on Linux get LF-only lines; DOOR32.SYS says local (0) with an
// invalid socket and holds the real name, while DOOR.SYS, DORINFO1.DEF, CHAIN.TXT's
// line 2 and PCBOARD.SYS hold the alias. DORINFO1.DEF and the first block of
// CHAIN.TXT are upper-cased.
inline std::string synchronet_door32() {
  return joined({"0", "-1", "115200", "Synchronet BBS for Linux  Version 3.20a", "7",
                 "Boris Pasternak", "Zhivago", "50", "2", "1", "3"},
                "\n");
}

inline std::string synchronet_door_sys() {
  std::vector<std::string> l = {"COM1:",
                                "115200",
                                "8",
                                "3",
                                "115200",
                                "Y",
                                "Y",
                                "Y",
                                "Y",
                                "Zhivago",
                                "Moscow",
                                "555-1212",
                                "555-1212",
                                "SECRET",
                                "50",
                                "12",
                                "12/01/26",
                                "120",
                                "2",
                                "GR",
                                "24",
                                "N",
                                "",
                                "0",
                                "12/31/27",
                                "7",
                                "X",
                                "0",
                                "0",
                                "0",
                                "1000",
                                "01/01/80",
                                "/sbbs/node3/",
                                "/sbbs/data/",
                                "Sysop",
                                "Zhivago",
                                "00:00",
                                "Y",
                                "N",
                                "Y",
                                "7",
                                "0",
                                "12/21/26",
                                "09:30",
                                "09:00",
                                "999",
                                "0",
                                "0",
                                "0",
                                "",
                                "0",
                                "4"};
  return joined(l, "\n");
}

inline std::string synchronet_dorinfo() {
  return joined({"SYNCHRONET TEST BBS", "SYSOP", "", "COM1", "115200 BAUD,N,8,1", "0", "ZHIVAGO",
                 "", "MOSCOW", "1", "50", "2"},
                "\n");
}

inline std::string synchronet_chain() {
  return joined({"7",
                 "ZHIVAGO",
                 "BORIS PASTERNAK",
                 "",
                 "66",
                 "M",
                 "1000",
                 "12/01/26",
                 "80",
                 "24",
                 "50",
                 "0",
                 "0",
                 "1",
                 "1",
                 "120",
                 "/sbbs/node3/",
                 "/sbbs/data/",
                 "node.log",
                 "115200",
                 "1",
                 "Synchronet Test BBS",
                 "Sysop",
                 "0",
                 "0",
                 "0",
                 "0",
                 "0",
                 "0",
                 "8N1"},
                "\n");  // 30 lines
}

// PCBOARD.SYS of 144 bytes: the 128-byte record and PCBoard 15's additions.
inline std::string synchronet_pcboard() {
  std::string r(128, ' ');
  r.replace(0, 11, "-1 0 0 0 -1");
  r[11] = 'Y';
  r.replace(13, 5, "115200", 0, 5);
  r.replace(18, 5, "11520");
  r.replace(25, 7, "Zhivago");
  r.replace(84, 7, "Zhivago");
  r[109] = 2;  // minutes left, a 2-byte integer
  r[110] = 0;
  r[111] = 3;  // the node, binary
  r[125] = '1';
  return r + std::string("\x01YN\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
}

// Lower-case names; LF lines except the one written with a CR LF; time left in seconds
// on DOOR32.SYS line 9 and CHAIN.TXT line 16. Its DOOR32.SYS says local (0) and names
// a handle, which is no socket here: the door runs on standard input and output.
inline std::string wwiv_chain() {
  std::string s = joined({"1", "CASSANDRA", "Cassie Nova", "", "33", "F", "      0.00", "12/01/26",
                          "80", "25", "10", "0", "0", "1", "1", "     120.00", "/wwiv/gfiles/",
                          "/wwiv/data/", "/wwiv/temp1/instance.log"},
                         "\n");
  s += "KB\r\n";
  s += joined({"0", "WWIV Test BBS", "The Sysop", "34200", "60", "0", "0", "0", "0", "8N1", "38400",
               "1", "N", "N", "N", "0", "0"},
              "\n");
  return s;  // 37 lines
}

inline std::string wwiv_door32() {
  return joined({"0", "5", "38400", "WWIV 5.9.0.3456", "1", "Cassie Nova", "CASSANDRA", "10", "120",
                 "1", "1"},
                "\n");
}

inline std::string wwiv_dorinfo() {
  return joined({"WWIV Test BBS", "The Sysop", "", "COM0", "0 BAUD,N,8,1", "0", "CASSANDRA", "", "",
                 "1", "10", "2"},
                "\n");
}

// WWIV's PCBOARD.SYS: 144 bytes, its additions written as text digits, and the
// seconds left (120) where the record holds minutes, in the time-allowed field too.
inline std::string wwiv_pcboard() {
  std::string r(144, '\0');
  r.replace(0, 11, "-1 0 0 0 -1");
  r[11] = 'Y';
  r[12] = ' ';
  r.replace(13, 10, "38400Local");
  r.replace(25, 15, "CASSANDRA      ");
  r.replace(40, 3, "XXX");
  r[61] = 120;  // seconds left, a 2-byte integer
  r.replace(84, 25, "CASSANDRA                ");
  r[109] = 120;
  r.replace(112, 7, "01:00 0");
  r.replace(119, 2, " 0");
  r[125] = '0';
  r[126] = 27;
  r[127] = 32;
  r[128] = '1';  // ANSI
  r.replace(129, 8, "12/01/26");
  r[139] = '0';
  r[140] = '0';
  return r;
}

// A DORINFOx.DEF with all 13 lines and the caller's first name on both name lines.
inline std::string dorinfo_first_name_twice() {
  return joined({"Test Board", "Sam", "Sysop", "COM0", "57600", "0", "ADA", "ADA", "London", "2",
                 "20", "2", "-1"},
                "\r\n");
}

inline std::vector<BoardDropFile> board_drop_files() {
  return {
      {"ENiGMA", "DOOR32.SYS", enigma_door32("\r\n"), "Ada Lovelace", "", "Brimvale Test Board"},
      {"ENiGMA, lower case, LF", "door32.sys", enigma_door32("\n"), "Ada Lovelace", "",
       "Brimvale Test Board"},
      {"Synchronet", "DOOR32.SYS", synchronet_door32(), "Boris Pasternak", "",
       "Synchronet BBS for Linux  Version 3.20a"},
      {"Synchronet, alias", "DOOR32.SYS", synchronet_door32(), "Zhivago", "USE_ALIAS = yes\n",
       "Synchronet BBS for Linux  Version 3.20a"},
      {"Synchronet", "DOOR.SYS", synchronet_door_sys(), "Zhivago", "", "Brimvale Board"},
      {"Synchronet, alias", "DOOR.SYS", synchronet_door_sys(), "Zhivago", "USE_ALIAS = yes\n",
       "Brimvale Board"},
      {"Synchronet", "DORINFO3.DEF", synchronet_dorinfo(), "ZHIVAGO", "", "SYNCHRONET TEST BBS"},
      {"Synchronet", "CHAIN.TXT", synchronet_chain(), "BORIS PASTERNAK", "", "Synchronet Test BBS"},
      {"Synchronet, alias", "CHAIN.TXT", synchronet_chain(), "ZHIVAGO", "USE_ALIAS = yes\n",
       "Synchronet Test BBS"},
      {"Synchronet", "PCBOARD.SYS", synchronet_pcboard(), "Zhivago", "", "Brimvale Board"},
      {"WWIV", "chain.txt", wwiv_chain(), "Cassie Nova", "", "WWIV Test BBS"},
      {"WWIV", "door32.sys", wwiv_door32(), "Cassie Nova", "", "WWIV 5.9.0.3456"},
      {"WWIV, alias", "door32.sys", wwiv_door32(), "CASSANDRA", "USE_ALIAS = yes\n",
       "WWIV 5.9.0.3456"},
      {"WWIV", "dorinfo1.def", wwiv_dorinfo(), "CASSANDRA", "", "WWIV Test BBS"},
      {"WWIV", "pcboard.sys", wwiv_pcboard(), "CASSANDRA", "", "Brimvale Board"},
      {"first name twice", "DORINFO.DEF", dorinfo_first_name_twice(), "ADA", "", "Test Board"},
  };
}

}  // namespace bv::testing
