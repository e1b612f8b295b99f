// The stand-alone telnet server: a caller connects, is asked for a name and plays
// exactly as under a board; a caller beyond the last free node is turned away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fakes/temp_dir.h"
#include "host/default_market.h"
#include "host/door_process.h"

namespace bv::testing {
namespace {

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A telnet client of the simplest kind: it reads everything and agrees to nothing.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd_); }
  bool ok() const { return ok_; }
  void send(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  bool wait_for(const std::string& text, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (got_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got_.find(text, seen_) != std::string::npos;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    seen_ = got_.find(text, seen_) + text.size();
    return true;
  }
  const std::string& got() const { return got_; }

 private:
  int fd_;
  bool ok_ = false;
  std::string got_;
  std::size_t seen_ = 0;
};

TEST(ServerE2E, ATelnetCallerIsAskedForANameAndPlays) {
  TempDir dir;
  host::init_market(dir.path(), 26, false);
  int port = free_port();
  DoorProcess server(
      {"serve", "--dir", dir.path(), "--port", std::to_string(port), "--nodes", "1"});
  ASSERT_TRUE(server.wait_for("listening on 127.0.0.1:" + std::to_string(port))) << server.output();

  Client amy(port);
  ASSERT_TRUE(amy.ok());
  ASSERT_TRUE(amy.wait_for("node 1\r\n\r\nYour full name? ")) << amy.got();
  amy.send("amy pond\r\n");
  ASSERT_TRUE(amy.wait_for("Do you want ANSI colour (Y/n)? "));
  amy.send("n\r\n");
  ASSERT_TRUE(amy.wait_for("Press [Enter] To Continue...")) << amy.got();

  Client late(port);  // the only node is taken
  ASSERT_TRUE(late.ok());
  EXPECT_TRUE(late.wait_for("All nodes are busy. Please call again later.\r\n")) << late.got();

  amy.send("\r\n");
  ASSERT_TRUE(
      amy.wait_for("  AMY            , there is no record of you in the Brimvale Stock "
                   "Exchange.\r\n"));
  amy.send("\r\n");
  ASSERT_TRUE(amy.wait_for("Command (? for the menu)? "));
  amy.send("b;amr;1\r\n");
  ASSERT_TRUE(amy.wait_for("You bought 1 shares of AMR at $34.25 per\r\n"));
  amy.send("q\r\n");
  EXPECT_TRUE(amy.wait_for("Thanks For Playing The Brimvale Rally , AMY             . . . "));
  server.signal(SIGTERM);
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace bv::testing
