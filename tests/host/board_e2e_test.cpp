// The real door started by each board's drop file, on a pseudo-terminal as boards run
// doors on standard input and output, with Enter sent as a lone CR: a whole session
// (title, new member, a trade, quit) with the right trader and minutes left. Then the
// ways a door cannot start, each told to the caller in words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/temp_dir.h"
#include "host/board_drop_files.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"

namespace bv::testing {
namespace {

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets one key of the market's settings file, replacing the line init wrote for it.
void set_setting(const TempDir& market, const std::string& key, const std::string& value) {
  std::string path = market.file("brimvale.cfg");
  std::istringstream in(read_text(path));
  std::string out, line;
  while (std::getline(in, line))
    out += (line.rfind(key + " =", 0) == 0 ? key + " = " + value : line) + "\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

std::string system_log(const TempDir& market) {
  DoorProcess log({"log", "--dir", market.path()});
  log.finish();
  return log.output();
}

class BoardE2E : public ::testing::TestWithParam<BoardDropFile> {
 protected:
  BoardE2E() { host::init_market(market.path(), 26, false); }
  TempDir market;
  TempDir node;  // the board's folder for the node's drop file
};

TEST_P(BoardE2E, PlaysAWholeSessionAsTheCallerWithHisMinutes) {
  const BoardDropFile& c = GetParam();
  std::string config = c.config;
  if (!config.empty()) {
    auto eq = config.find(" = ");
    set_setting(market, config.substr(0, eq), config.substr(eq + 3, config.size() - eq - 4));
  }
  std::string drop = node.write(c.file, c.bytes);
  std::string trader = c.trader;
  std::string first = trader.substr(0, trader.find(' '));
  DoorProcess door({"door", "--dropfile", drop, "--dir", market.path()}, DoorProcess::Io::Pty);
  ASSERT_TRUE(door.wait_for_text("Press [Enter] To Continue...")) << door.output();
  door.send("\r");  // Enter, as a lone CR
  ASSERT_TRUE(door.wait_for_text("  " + padded(first, 15) + ", there is no record of you"))
      << door.output();
  ASSERT_TRUE(door.wait_for_text("Press [Enter] to continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for_text("CAUTION! [2] minutes remaining before time expires...\r\n"))
      << door.output();
  ASSERT_TRUE(door.wait_for_text("Command (? for the menu)? "));
  door.send("B;AMR;100\r");
  ASSERT_TRUE(
      door.wait_for_text("You bought 100 shares of AMR at $34.25 per\r\n"
                         "share and paid $102.75 in commission costs.\r\n"))
      << door.output();
  ASSERT_TRUE(door.wait_for_text("Command (? for the menu)? "));
  door.send("Q\r");
  ASSERT_TRUE(door.wait_for_text("Thanks For Playing The Brimvale Rally , " + padded(first, 15)))
      << door.output();
  // Back to the board the drop file names, BBS_NAME being unset.
  EXPECT_TRUE(door.wait_for_text(std::string("Returning to ") + c.board_name + ". Please"))
      << door.output();
  EXPECT_EQ(door.finish(), 0);
  std::string log = system_log(market);
  EXPECT_NE(log.find(" - New member: " + trader + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - Buy 100 AMR at 34.25: " + trader + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(AsBoardsWriteThem, BoardE2E, ::testing::ValuesIn(board_drop_files()),
                         [](const ::testing::TestParamInfo<BoardDropFile>& info) {
                           std::string name = std::string(info.param.board) + "_" + info.param.file;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_" + std::to_string(info.index);
                         });

struct DoorStartE2E : ::testing::Test {
  DoorStartE2E() { host::init_market(market.path(), 26, false); }
  // Runs the door on a pseudo-terminal; what the caller sees, with the exit status.
  std::pair<std::string, int> run(const std::string& drop, const std::string& dir) {
    DoorProcess door({"door", "--dropfile", drop, "--dir", dir}, DoorProcess::Io::Pty);
    int status = door.finish(5);
    return {door.output(), status};
  }
  TempDir market;
  TempDir node;
};

TEST_F(DoorStartE2E, WhatKeepsTheDoorFromStartingIsToldToTheCallerAndTheErrorFile) {
  std::string door32 = node.write("DOOR32.SYS", enigma_door32("\r\n"));
  struct Case {
    std::string drop, dir, cfg;
    std::string caller_reason, logged;
  } cases[] = {
      {door32, market.path(), "USE_ALIAS = perhaps\n", "its settings file cannot be read",
       "brimvale.cfg line 1: USE_ALIAS must be yes or no, not \"perhaps\""},
      {node.write("door32.bad", "2\r\n1\r\n"), market.path(), "",
       "the board's description of this call cannot be read",
       "door32.bad: has 2 lines; DOOR32.SYS needs 11"},
      // A handle that is not a socket (here the terminal itself) is refused at once.
      {node.write("DOOR32.TTY", "2\r\n1\r\n" + enigma_door32("\r\n").substr(7)), market.path(), "",
       "the line to the board cannot be opened",
       "the caller's line socket:1: descriptor 1 is not a socket (it is a terminal)"},
      {door32, market.path() + "/BVSTOCKS.dat", "", "its market files cannot be used",
       "BVSTOCKS.dat is not a folder"},
      {door32, node.path(), "", "its market files cannot be used",
       "there is no market in " + node.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    if (!c.cfg.empty()) std::ofstream(market.file("brimvale.cfg"), std::ios::trunc) << c.cfg;
    auto [seen, status] = run(c.drop, c.dir);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seen, "\r\nThe exchange cannot open today: " + c.caller_reason +
                        ". Please tell the sysop.\r\n");
    if (c.dir == market.path()) {
      std::string err = read_text(market.file("brimvale.err"));
      EXPECT_NE(err.find("12-22-2026 09:30:0"), std::string::npos) << err;
      EXPECT_NE(err.find(c.logged + "\n"), std::string::npos) << err;
      std::remove(market.file("brimvale.err").c_str());
    }
    if (!c.cfg.empty()) std::remove(market.file("brimvale.cfg").c_str());
  }
}

TEST_F(DoorStartE2E, AnInheritedSocketGetsNoNegotiationButItsCommandsAreAnswered) {
  market.write("BVTITLEG", std::string("Price \xFF list\r\n"));  // the caller has ANSI
  std::string drop = node.write("DOOR32.SYS", "2\r\n3\r\n" + enigma_door32("\r\n").substr(7));
  DoorProcess door({"door", "--dropfile", drop, "--dir", market.path()}, DoorProcess::Io::Socket);
  ASSERT_TRUE(door.wait_for_text("Press [Enter] To Continue..."));
  // Nothing of the door's own: the board relays the caller and speaks telnet itself.
  EXPECT_EQ(door.output().find('\xFF'), door.output().find("Price \xFF list") + 6);
  EXPECT_NE(door.output().find("Price \xFF list\r\n"), std::string::npos);
  door.send(std::string("\xFF\xFD\x01", 3));                   // DO ECHO
  ASSERT_TRUE(door.wait_for(std::string("\xFF\xFB\x01", 3)));  // WILL ECHO
  door.send(std::string("\r\0", 2));
  ASSERT_TRUE(door.wait_for_text("there is no record of you"));
  door.hang_up();
  EXPECT_EQ(door.finish(), 0);
}

}  // namespace
}  // namespace bv::testing
