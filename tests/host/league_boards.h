// Two boards of one league for the league's tests: a coordinator (1:1/1) and a member
// (1:1/2), each a market in a folder of one temporary directory with the mailer's
// inbound and outbound beside it (ftn/in, ftn/out), their keys exchanged. carry() is
// the mailer where a test needs none: it moves every file a board's .flo lists into
// the other board's inbound, as the mailer would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bvsubs/data/layout.h"
#include "fakes/temp_dir.h"
#include "host/door_process.h"

namespace bv::testing {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LeagueBoards {
  struct Board {
    std::string name;     // the folder's name
    std::string address;  // Z:N/N
    std::string dir;      // the market
    std::string inbound, outbound;
  };

  explicit LeagueBoards(std::string clock) : clock(std::move(clock)) {
    coordinator = board("coord", "1:1/1");
    member = board("member", "1:1/2");
    for (Board* b : {&coordinator, &member}) EXPECT_EQ(run({"init", "--dir", b->dir}).second, 0);
    const std::string coordinator_key = league_init(coordinator, "");
    const std::string member_key = league_init(member, coordinator.address);
    EXPECT_EQ(run({"league", "member", "--dir", coordinator.dir, "--address", member.address,
                   "--key", member_key, "--name", "Member Board"})
                  .second,
              0);
    EXPECT_EQ(run({"league", "member", "--dir", member.dir, "--address", coordinator.address,
                   "--key", coordinator_key, "--name", "Coordinator Board"})
                  .second,
              0);
  }

  // brimvale with args on the league's clock: its output (stdout and stderr) and status.
  std::pair<std::string, int> run(const std::vector<std::string>& args) const {
    DoorProcess p(args, DoorProcess::Io::Pipe, {"BRIMVALE_CLOCK=" + clock}, true);
    const int status = p.finish(60);
    return {p.output(), status};
  }

  // The files the .flo lists of from name, moved into to's inbound; the lists removed.
  // Returns the names moved.
  std::vector<std::string> carry(const Board& from, const Board& to) const {
    std::vector<std::string> moved;
    for (const auto& e : std::filesystem::directory_iterator(from.outbound)) {
      if (e.path().extension() != ".flo") continue;
      std::istringstream lines(read_text(e.path()));
      for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.substr(0, 2), "^/") << line;  // sent, then deleted by the mailer
        const std::filesystem::path file = line.substr(1);
        std::filesystem::rename(file, std::filesystem::path(to.inbound) / file.filename());
        moved.push_back(file.filename());
      }
      std::filesystem::remove(e.path());
    }
    return moved;
  }

  // Every issue record of a market with its shares outstanding (each board's own)
  // blanked, and the day's news: what the league makes equal on every board.
  static std::string shared_market(const Board& b) {
    std::string stocks = read_text(b.dir + "/BVSTOCKS.dat");
    for (std::size_t at = 0; at + data::kStockLength <= stocks.size(); at += data::kStockLength)
      stocks.replace(at + data::ST_OUTSTANDING.offset, 4, 4, '\0');
    return stocks + "|" + read_text(b.dir + "/BVNEWS.txt");
  }

  std::string log_of(const Board& b) const { return run({"log", "--dir", b.dir}).first; }

  std::string clock;
  TempDir root;
  Board coordinator, member;

 private:
  Board board(const std::string& name, const std::string& address) {
    Board b{name, address, root.file(name), root.file(name + "-ftn/in"),
            root.file(name + "-ftn/out")};
    std::filesystem::create_directories(b.inbound);
    std::filesystem::create_directories(b.outbound);
    return b;
  }
  // league init for b; the public key it prints.
  std::string league_init(const Board& b, const std::string& coordinator_address) {
    std::vector<std::string> args = {"league",    "init",      "--dir",      b.dir,
                                     "--name",    "Rally Cup", "--address",  b.address,
                                     "--inbound", b.inbound,   "--outbound", b.outbound};
    if (!coordinator_address.empty()) {
      args.push_back("--coordinator");
      args.push_back(coordinator_address);
    }
    auto [said, status] = run(args);
    EXPECT_EQ(status, 0) << said;
    const std::string mark = "This board's public key: ";
    const std::size_t at = said.find(mark);
    EXPECT_NE(at, std::string::npos) << said;
    return at == std::string::npos ? "" : said.substr(at + mark.size(), 64);
  }
};

inline std::string door32(const std::string& name) {
  return "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\n" + name + "\r\n" + name +
         "\r\n100\r\n30\r\n0\r\n2\r\n";
}

// A new trader buys 100 AMR on a board and asks for the league's ranking: what he sees.
inline std::string trade_and_rank(const LeagueBoards& league, const LeagueBoards::Board& b,
                                  const std::string& trader) {
  const std::string drop = league.root.write(b.name + "-DOOR32.SYS", door32(trader));
  DoorProcess door({"door", "--dropfile", drop, "--dir", b.dir}, DoorProcess::Io::Pipe,
                   {"BRIMVALE_CLOCK=" + league.clock});
  EXPECT_TRUE(door.wait_for("Press [Enter] To Continue..."));
  door.send("\r");
  EXPECT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r");
  EXPECT_TRUE(door.wait_for("   I - [I]nformation about your account\r\n"));
  EXPECT_TRUE(
      door.wait_for("   Z - playing instructions\r\n   L - [L]eague ranking of the boards\r\n"));
  door.send("B;AMR;100\r");
  EXPECT_TRUE(door.wait_for("Total cost of this transaction: $3527.75\r\n"));
  door.send("L\r");
  EXPECT_TRUE(door.wait_for("\r\n\r\n"));
  door.send("Q\r");
  door.finish();
  return door.output();
}

}  // namespace bv::testing
