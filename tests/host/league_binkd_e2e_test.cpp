// Two boards of a league joined by two real binkd mailers on 127.0.0.1, configured as
// the sysop's guide shows (docs/SYSOP.md, "A league of boards"): each board's nightly
// steps, the mailers carrying the files between them, and afterwards the member's
// issue records equal the coordinator's, a trade on each board shows in both boards'
// league table, and both markets check clean.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/league_boards.h"
#include "host/line/text.h"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

std::string binkd_program() {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/local/sbin";
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(at, end - at) + "/binkd";
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A port of 127.0.0.1 that no one listens on now.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);
  return ntohs(a.sin_port);
}

// binkd.cfg for board b as the sysop's guide writes it for its role, on this
// machine: its folders, its port on 127.0.0.1, the peer at peer_port, and the calls
// and rescans a second apart instead of a minute.
std::string binkd_config(const LeagueBoards::Board& b, bool coordinator, int port, int peer_port,
                         const std::string& folder) {
  const std::string guide = read_text(std::string(BRIMVALE_GOLDEN_DIR) + "/../../../docs/SYSOP.md");
  const std::size_t role = guide.find(coordinator ? "### The coordinator" : "### A member");
  const std::size_t from = guide.find("```\n   domain rallynet", role);
  const std::size_t to = guide.find("```", from + 3);
  EXPECT_NE(role, std::string::npos);
  EXPECT_NE(from, std::string::npos);
  std::string config;
  std::istringstream lines(guide.substr(from + 4, to - from - 4));
  for (std::string line; std::getline(lines, line);) config += host::trim_white(line) + "\n";
  auto replace = [&](const std::string& what, const std::string& with) {
    for (std::size_t at; (at = config.find(what)) != std::string::npos;)
      config.replace(at, what.size(), with);
  };
  replace("/home/bbs/ftn", folder);
  replace("iport 24554", "listen 127.0.0.1\niport " + std::to_string(port));
  replace(coordinator ? "member.example.org:24554" : "coordinator.example.org:24554",
          "127.0.0.1:" + std::to_string(peer_port));
  replace("delay 1m", "delay 1");
  EXPECT_NE(config.find("address " + b.address + "@rallynet\n"), std::string::npos) << config;
  EXPECT_NE(config.find("inbound " + b.inbound + "\n"), std::string::npos) << config;
  EXPECT_NE(config.find("domain rallynet " + b.outbound + " 1\n"), std::string::npos) << config;
  return config;
}

// A binkd running for the length of a test.
class Mailer {
 public:
  Mailer(const std::string& program, const std::string& config) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Mailer() {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

 private:
  pid_t pid_ = -1;
};

// Waits, at most 30 seconds, until the inbound holds every one of names.
bool arrived(const LeagueBoards::Board& b, const std::vector<std::string>& names) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    bool all = true;
    for (const std::string& n : names) all = all && fs::exists(b.inbound + "/" + n);
    if (all) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string bulletin_of(const LeagueBoards& league, const LeagueBoards::Board& b) {
  const std::string out = league.root.file(b.name + "-bulletins");
  fs::create_directories(out);
  EXPECT_EQ(league.run({"bulletin", "--dir", b.dir, "--out", out}).second, 0);
  return read_text(out + "/bulletin.txt") + read_text(out + "/index.html");
}

TEST(LeagueBinkdE2E, TwoBoardsPlayOneMarketOverTwoMailers) {
  const std::string binkd = binkd_program();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed (scripts/setup installs it)";
  LeagueBoards league("03-10-2027 03:00:00");
  const int coordinator_port = free_port(), member_port = free_port();
  std::vector<std::unique_ptr<Mailer>> mailers;
  for (const auto& [b, port, peer_port] :
       {std::tuple{&league.coordinator, coordinator_port, member_port},
        std::tuple{&league.member, member_port, coordinator_port}}) {
    const std::string folder = league.root.file(b->name + "-ftn");
    fs::create_directories(folder + "/insecure");
    fs::create_directories(folder + "/partial");
    const std::string config =
        league.root.write(b->name + "-ftn/binkd.cfg",
                          binkd_config(*b, b == &league.coordinator, port, peer_port, folder));
    mailers.push_back(std::make_unique<Mailer>(binkd, config));
  }

  // Night 1: the coordinator's event at 03:00, the member's at 04:00.
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  ASSERT_TRUE(arrived(league.member, {"00450001.BVD", "00010001.BVL"}));
  league.clock = "03-10-2027 04:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  ASSERT_TRUE(arrived(league.coordinator, {"00010002.BVS"}));
  EXPECT_EQ(LeagueBoards::shared_market(league.member),
            LeagueBoards::shared_market(league.coordinator));

  // The day's callers: one trade on each board.
  league.clock = "03-10-2027 12:00:00";
  trade_and_rank(league, league.member, "Jane Member");
  trade_and_rank(league, league.coordinator, "Carl Coordinator");

  // Night 2: the member's standings first (its event finds no new day yet, as the
  // coordinator's standings of the night wait for its own), then the coordinator's
  // night, then the member's receive of it.
  league.clock = "03-11-2027 02:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  ASSERT_TRUE(arrived(league.coordinator, {"00020002.BVS"}));
  league.clock = "03-11-2027 03:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  ASSERT_TRUE(arrived(league.member, {"00460001.BVD", "00020001.BVL"}));
  league.clock = "03-11-2027 04:00:00";
  auto [said, status] = league.run({"daily", "--dir", league.member.dir});
  EXPECT_EQ(status, 0);
  EXPECT_NE(said.find("Market day 70: 1 day(s) from the coordinator applied."), std::string::npos)
      << said;

  EXPECT_EQ(LeagueBoards::shared_market(league.member),
            LeagueBoards::shared_market(league.coordinator));
  for (const LeagueBoards::Board* b : {&league.coordinator, &league.member}) {
    SCOPED_TRACE(b->name);
    const std::string shown = bulletin_of(league, *b);
    EXPECT_NE(shown.find("League Rally Cup: the best traders of its boards"), std::string::npos);
    EXPECT_NE(shown.find("Member Board         Jane Member"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Brimvale Board       Carl Coordinator"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<td>Member Board</td><td>Jane Member</td>"), std::string::npos);
    auto [checked, clean] = league.run({"check", "--dir", b->dir});
    EXPECT_EQ(clean, 0) << checked;
    EXPECT_FALSE(fs::exists(fs::path(b->inbound).parent_path() / "bad"));
  }
}

}  // namespace
}  // namespace bv::testing
