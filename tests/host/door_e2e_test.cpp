// The real door, driven by a scripted caller over a pipe and over a socket, on a
// market in a temporary directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

std::string door32(const std::string& name, int comm_type, int handle, int minutes, bool ansi) {
  std::ostringstream o;
  o << comm_type << "\r\n"
    << handle << "\r\n38400\r\nTest Board\r\n7\r\n"
    << name << "\r\n"
    << name << "\r\n100\r\n"
    << minutes << "\r\n"
    << (ansi ? 1 : 0) << "\r\n2\r\n";
  return o.str();
}

std::string pcboard_sys(const std::string& first, const std::string& full, char graphics) {
  std::string r(128, ' ');
  r[11] = graphics;
  r.replace(18, 5, "14400");
  r.replace(25, first.size(), first);
  r.replace(84, full.size(), full);
  r[109] = 30;  // 30 minutes left, a 2-byte integer
  r[110] = 0;
  r[111] = '1';
  return r;
}

std::string door_sys(const std::string& name) {
  std::string s = "COM0:\r\n0\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\n" + name +
                  "\r\nTown\r\n555-1234\r\n555-4321\r\nPASSWORD\r\n110\r\n12\r\n01-02-26\r\n"
                  "1800\r\n30\r\nNG\r\n";
  for (int i = 21; i <= 52; ++i) s += "0\r\n";
  return s;
}

struct DoorE2E : ::testing::Test {
  DoorE2E() { host::init_market(dir.path(), 26, false); }

  // Trader record n's cash and net worth as stored.
  std::pair<float, float> trader_money(int n) {
    auto files = platform::make_directory_files(dir.path());
    data::RecordChannel t;
    t.open(*files, data::kTraderFile, data::kTraderLength);
    t.get(static_cast<float>(n));
    return {t.num(data::TR_CASH), t.num(data::TR_NETWORTH)};
  }
  std::string log_text() {
    DoorProcess log({"log", "--dir", dir.path()});
    log.finish();
    return log.output();
  }

  TempDir dir;
};

TEST_F(DoorE2E, NewMemberBuysWithStackedWordsLooksAtStatusAndQuitsOverAPipe) {
  std::string drop = dir.write("DOOR32.SYS", door32("Jane Smith", 0, -1, 30, false));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("B R I M V A L E     R A L L Y\r\n"));
  ASSERT_TRUE(door.wait_for("\r\n\r\nPress [Enter] To Continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for(
      "\r\n  Jane           , there is no record of you in the Brimvale Stock Exchange.\r\n"
      "You must therefore be registered as an exchange member in good standing    \r\n"));
  ASSERT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Main menu commands:\r\n   A - [A]nalyse history of issue\r\n"));
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
  door.send("B;AMR;100\r");
  ASSERT_TRUE(door.wait_for("B;AMR;100\r\n"));  // the caller's own line, echoed
  ASSERT_TRUE(
      door.wait_for("You bought 100 shares of AMR at $34.25 per\r\n"
                    "share and paid $102.75 in commission costs.\r\n"
                    "Total cost of this transaction: $3527.75\r\n\r\n"));
  // The account screen shows the net worth and return of the account as it is valued
  // now (the shares at what selling them would yield), stored in his record.
  door.send("i\r");
  ASSERT_TRUE(
      door.wait_for("Your Current Financial Status:\r\n"
                    "    6472.25 :Cash Balance\r\n"
                    "       0.00 :Margin Debit\r\n"
                    "    9794.50 :Net Worth\r\n"
                    "    -750.08 :ROR(% per annum)\r\n"
                    "   Portfolio:\r\n"
                    "        100 shares of  AMR at $ 34.25 (bought at $ 34.25)\r\n"))
      << door.output();
  door.send("Q\r");
  ASSERT_TRUE(door.wait_for("Thanks For Playing The Brimvale Rally , Jane            . . . "));
  ASSERT_TRUE(
      door.wait_for("POOF %#$@&!\r\nReturning to Test Board. Please stand by for a "
                    "moment . . .\r\n"));
  EXPECT_EQ(door.finish(), 0);

  auto [cash, worth] = trader_money(2);
  EXPECT_EQ(cash, 6472.25f);
  EXPECT_EQ(worth, 9794.5f);
  std::string log = log_text();
  EXPECT_NE(log.find("12-22 at 09:30 - New member: Jane Smith\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - Buy 100 AMR at 34.25: Jane Smith\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - Log-off: Jane Smith\n"), std::string::npos) << log;
}

TEST_F(DoorE2E, BbsNameInTheSettingsOutranksTheDropFilesBoard) {
  dir.write("brimvale.cfg", "BBS_NAME = The Night Owl\n");
  std::string drop = dir.write("DOOR32.SYS", door32("Jane Smith", 0, -1, 30, false));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
  door.send("Q\r");
  EXPECT_TRUE(door.wait_for("Returning to The Night Owl. Please")) << door.output();
  EXPECT_EQ(door.finish(), 0);
}

// WWIV's socket mode: type 0 (local) with the caller's socket on line 2, and no
// terminal on standard input and output.
TEST_F(DoorE2E, ALocalDoor32SysNamingAnInheritedSocketPlaysOnTheSocket) {
  std::string drop = dir.write("door32.sys", door32("Cassie Nova", 0, 3, 30, true));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()}, DoorProcess::Io::Socket);
  ASSERT_TRUE(door.wait_for_text("Press [Enter] To Continue...")) << door.output();
  door.send("\r\n");
  ASSERT_TRUE(door.wait_for_text("  Cassie         , there is no record of you")) << door.output();
  door.hang_up();
  EXPECT_EQ(door.finish(), 0);
}

TEST_F(DoorE2E, TelnetPeerOverASocketGetsNegotiationAndDoubledFF) {
  dir.write("BVTITLE", std::string("Price \xFF list\r\n"));  // 0xFF, the PC's blank
  // The caller's own telnet connection, handed over as it is.
  std::string cfg = dir.write("brimvale.cfg", "FULL_TELNET = yes\n");
  std::string drop = dir.write("PCBOARD.SYS", pcboard_sys("RICK", "RICK DECKARD", 'N'));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path(), "--io", "socket:3"},
                   DoorProcess::Io::Socket);
  ASSERT_TRUE(door.wait_for("\xFF\xFB\x01"));  // IAC WILL ECHO
  ASSERT_TRUE(door.wait_for("Price \xFF\xFF list\r\n"));
  // The peer agrees to what it is offered and sends Enter as CR NUL.
  door.send(std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03", 9));
  ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
  door.send(std::string("\r\0", 2));
  ASSERT_TRUE(door.wait_for("  RICK           , there is no record of you"));
  ASSERT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r\n");
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
  door.send(std::string("q\xFF\xF1\r\0", 5));  // a telnet NOP inside the line is dropped
  ASSERT_TRUE(door.wait_for("Thanks For Playing The Brimvale Rally , RICK            . . . "));
  EXPECT_EQ(door.finish(), 0);
}

TEST_F(DoorE2E, EachDropFileKindNamesTheCaller) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* greeting;
  } cases[] = {
      {"PCBOARD.SYS", pcboard_sys("ANNA", "ANNA KARENINA", 'N'), "  ANNA           , there is"},
      {"door32.sys", door32("Boris Godunov", 0, -1, 30, false), "  Boris          , there is"},
      {"DOOR.SYS", door_sys("Carmen Sylva"), "  Carmen         , there is"},
  };
  for (const auto& c : cases) {
    std::string drop = dir.write(c.file, c.bytes);
    DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
    ASSERT_TRUE(door.wait_for("Press [Enter] To Continue...")) << c.file << door.output();
    door.send("\r");
    EXPECT_TRUE(door.wait_for(c.greeting)) << c.file << door.output();
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << c.file;
  }
}

TEST_F(DoorE2E, ACallerWhoHangsUpEndsTheSessionAndIsLogged) {
  std::string drop = dir.write("DOOR32.SYS", door32("Dora Maar", 0, -1, 30, false));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
  door.send("\r\r");
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
  door.hang_up();
  EXPECT_EQ(door.finish(5), 0);
  EXPECT_EQ(door.output().find("Thanks For Playing"), std::string::npos);
  EXPECT_NE(log_text().find(" - Carrier lost: Dora Maar\n"), std::string::npos);
}

TEST_F(DoorE2E, AShortTimeLimitWarnsAtOnce) {
  std::string drop = dir.write("DOOR32.SYS", door32("Egon Schiele", 0, -1, 1, true));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("] To Continue..."));
  // A caller with graphics gets the form feed with the sequences that clear the
  // screens of today's terminals.
  EXPECT_NE(door.output().find("\f\x1b[2J\x1b[H\r\n"), std::string::npos);
  door.send("\r\r");
  // One minute left: the warning comes with a bell before its colour, in red.
  ASSERT_TRUE(
      door.wait_for("\a\x1b[1;31;40mCAUTION! [1] minute remaining before time expires...\r\n"));
  door.send("q\r");
  EXPECT_EQ(door.finish(), 0);
}

TEST_F(DoorE2E, GarbageDropFileIsRefusedWithAClearMessage) {
  std::string drop = dir.write("PCBOARD.SYS", "short");
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  EXPECT_EQ(door.finish(), 1);
  EXPECT_EQ(door.output(),
            "\r\nThe exchange cannot open today: the board's description of this call cannot "
            "be read. Please tell the sysop.\r\n");
}

}  // namespace
}  // namespace bv::testing
