// The stand-alone telnet server: a caller connects, logs in with a name and its
// password and plays exactly as under a board; a caller beyond the last free node is
// turned away, and so is an address that keeps giving wrong passwords.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "host/board/passwords.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"

namespace bv::testing {
namespace {

// A telnet client of the simplest kind: it reads everything and agrees to nothing. Its
// terminal answers a request for the cursor's place as a PC-character-set terminal
// would after the door's probe, or as told ("" for a terminal that never answers).
class Client {
 public:
  explicit Client(int port, std::string cursor_report = "\x1b[1;4R")
      : cursor_report_(std::move(cursor_report)) {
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
      std::size_t asked = got_.find("\x1b[6n", answered_);
      if (asked != std::string::npos && !cursor_report_.empty()) {
        answered_ = asked + 4;
        send(cursor_report_);
      }
    }
    seen_ = got_.find(text, seen_) + text.size();
    return true;
  }
  const std::string& got() const { return got_; }
  // The server has closed the connection (within seconds).
  bool closed(double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }

 private:
  std::string cursor_report_;
  std::size_t answered_ = 0;
  int fd_;
  bool ok_ = false;
  std::string got_;
  std::size_t seen_ = 0;
};

struct ServerE2E : ::testing::Test {
  ServerE2E() { host::init_market(dir.path(), 26, false); }

  // Starts the server, with one node unless told.
  // The server on a port the system chooses (port 0), read from its first line, so no
  // other program can take the port between a look for a free one and the server's bind.
  void serve(int nodes = 1) {
    server = std::make_unique<DoorProcess>(std::vector<std::string>{
        "serve", "--dir", dir.path(), "--port", "0", "--nodes", std::to_string(nodes)});
    const std::string listening = "listening on 127.0.0.1:";
    ASSERT_TRUE(server->wait_for(" nodes\n")) << server->output();
    const std::string& out = server->output();
    const std::size_t at = out.find(listening);
    ASSERT_NE(at, std::string::npos) << out;
    port = std::atoi(out.c_str() + at + listening.size());
    ASSERT_GT(port, 0) << out;
  }

  // A new caller's login up to the colour question, answered "no".
  void join(Client& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.wait_for("Your full name? ")) << c.got();
    c.send(name + "\r\n");
    ASSERT_TRUE(
        c.wait_for("You are new here: choose a password, and give it at every call.\r\n"
                   "Your password (6 to 64 characters)? "))
        << c.got();
    c.send(password + "\r\n");
    ASSERT_TRUE(c.wait_for("\r\nThe same password again? "));
    c.send(password + "\r\n");
    ASSERT_TRUE(c.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << c.got();
    c.send("n\r\n");
  }

  // A returning caller's password, given until the door takes it or hangs up.
  void give_password(Client& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.wait_for("Your full name? ")) << c.got();
    c.send(name + "\r\n");
    ASSERT_TRUE(c.wait_for("Password? ")) << c.got();
    c.send(password + "\r\n");
  }

  // Runs "brimvale passwd --sysop" at a terminal of its own, typing the two lines.
  int sysop_passwd(const std::string& first, const std::string& second, std::string& shown) {
    DoorProcess passwd({"passwd", "--sysop", "--dir", dir.path()}, DoorProcess::Io::Pty, {}, true);
    bool asked = passwd.wait_for("New server password for the sysop (SYSOP): ");
    passwd.send(first + "\r");
    asked = asked && passwd.wait_for("The same password again: ");
    passwd.send(second + "\r");
    int status = passwd.finish();
    shown = passwd.output();
    return asked ? status : -1;
  }

  TempDir dir;
  int port = 0;  // set by serve()
  std::unique_ptr<DoorProcess> server;
};

TEST_F(ServerE2E, ANewCallerChoosesAPasswordUnechoedAndPlays) {
  serve();
  Client amy(port);
  ASSERT_TRUE(amy.ok());
  ASSERT_TRUE(amy.wait_for("node 1\r\n\r\n")) << amy.got();
  join(amy, "amy pond", "fish-fingers");
  ASSERT_TRUE(amy.wait_for("Press [Enter] To Continue...")) << amy.got();
  EXPECT_EQ(amy.got().find("fish-fingers"), std::string::npos) << "the password was echoed";
  // The file holds a hash, not the password.
  host::PasswordBook book = host::load_passwords(dir.path());
  ASSERT_EQ(book.callers.count("AMY POND"), 1u);
  EXPECT_TRUE(host::password_matches(book.callers["AMY POND"], "fish-fingers"));
  Bytes file = dir.read(host::kPasswordFileName);
  EXPECT_EQ(std::string(file.begin(), file.end()).find("fish-fingers"), std::string::npos);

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
  EXPECT_TRUE(server->wait_for("node 1: call from 127.0.0.1\n")) << server->output();
  EXPECT_TRUE(server->wait_for("node 1: AMY POND logged in from 127.0.0.1\n"));
  EXPECT_TRUE(server->wait_for("call from 127.0.0.1 refused: all nodes busy\n"));
  EXPECT_TRUE(server->wait_for("node 1: call from 127.0.0.1 ended (AMY POND)\n"))
      << server->output();
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

// Stopped as a service manager stops it: the callers still on are hung up, their
// nodes end, and the server's log closes with a line that says why.
TEST_F(ServerE2E, AStoppedServerHangsUpItsCallersAndLogsItsLastLine) {
  serve();
  Client amy(port);
  ASSERT_TRUE(amy.ok());
  join(amy, "amy pond", "fish-fingers");
  ASSERT_TRUE(amy.wait_for("Press [Enter] To Continue...")) << amy.got();
  ASSERT_TRUE(server->wait_for("node 1: AMY POND logged in from 127.0.0.1\n"));
  server->signal(SIGTERM);
  EXPECT_TRUE(amy.closed()) << amy.got();
  EXPECT_EQ(server->finish(), 0);
  const std::string& log = server->output();
  const std::size_t ended = log.find("node 1: call from 127.0.0.1 ended (AMY POND)\n");
  const std::size_t stopped = log.find(" stopped by SIGTERM, 1 call hung up\n");
  EXPECT_NE(ended, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(ended, stopped) << log;
  EXPECT_EQ(log.size(), stopped + std::string(" stopped by SIGTERM, 1 call hung up\n").size());

  serve();  // an idle server, stopped from its terminal
  server->signal(SIGINT);
  EXPECT_EQ(server->finish(), 0);
  EXPECT_NE(server->output().find(" stopped by SIGINT, 0 calls hung up\n"), std::string::npos)
      << server->output();
}

// A name or a password longer than its limit is refused whole, with the limit, and
// asked again: never taken cut, so a caller's password is always the one he typed.
TEST_F(ServerE2E, AnOverlongNameOrPasswordIsRefusedAndAskedAgain) {
  serve();
  const std::string longest(64, 'p'), longer = longest + "q";
  {
    Client amy(port);
    ASSERT_TRUE(amy.wait_for("Your full name? ")) << amy.got();
    amy.send(std::string(10000, 'A') + "\r\n");
    ASSERT_TRUE(amy.wait_for("\r\nA name of at most 25 characters, please.\r\nYour full name? "))
        << amy.got().substr(amy.got().size() - 200);
    amy.send("Amy Pond\r\n");
    ASSERT_TRUE(amy.wait_for("Your password (6 to 64 characters)? "));
    amy.send(longer + "\r\n");
    ASSERT_TRUE(
        amy.wait_for("\r\nA password is at most 64 characters, please.\r\n"
                     "Your password (6 to 64 characters)? "))
        << amy.got();
    amy.send(longest + "\r\n");
    ASSERT_TRUE(amy.wait_for("\r\nThe same password again? "));
    amy.send(longer + "\r\n");  // his first, cut, would match: refused all the same
    ASSERT_TRUE(amy.wait_for("\r\nThe two passwords differ.\r\n"));
    amy.send(longest + "\r\n" + longest + "\r\n");
    ASSERT_TRUE(amy.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << amy.got();
    amy.send("n\r\n\r\n\r\nq\r\n");
    ASSERT_TRUE(amy.closed());
    ASSERT_TRUE(server->wait_for("ended (AMY POND)\n"));
  }
  EXPECT_TRUE(
      host::password_matches(host::load_passwords(dir.path()).callers["AMY POND"], longest));
  // A returning caller's overlong answer is not judged: no wrong password is counted.
  Client amy(port);
  give_password(amy, "Amy Pond", longer);
  ASSERT_TRUE(amy.wait_for("\r\nA password is at most 64 characters.\r\nPassword? ")) << amy.got();
  amy.send(longest + "\r\n");
  ASSERT_TRUE(amy.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << amy.got();
  amy.send("n\r\n\r\nq\r\n");
  ASSERT_TRUE(amy.closed());
  ASSERT_TRUE(server->wait_for("ended (AMY POND)\n"));
  EXPECT_EQ(server->output().find("wrong password"), std::string::npos) << server->output();
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(ServerE2E, AReturningCallerMustGiveHisPasswordAndAGuesserIsShutOut) {
  serve();
  {
    Client amy(port);
    join(amy, "Amy Pond", "fish-fingers");
    ASSERT_TRUE(amy.wait_for("Press [Enter] To Continue..."));
    amy.send("\r\n\r\nb;amr;1\r\n");
    ASSERT_TRUE(amy.wait_for("You bought 1 shares of AMR at $34.25 per\r\n")) << amy.got();
    amy.send("q\r\n");
    ASSERT_TRUE(amy.closed());
    ASSERT_TRUE(server->wait_for("ended (AMY POND)\n"));
  }
  {
    Client amy(port);
    give_password(amy, "amy pond", "fish-fingers");
    ASSERT_TRUE(amy.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << amy.got();
    amy.send("n\r\n\r\n");
    ASSERT_TRUE(amy.wait_for("Command (? for the menu)? ")) << amy.got();
    EXPECT_EQ(amy.got().find("no record of you"), std::string::npos);
    amy.send("q\r\n");
    ASSERT_TRUE(amy.closed());
    ASSERT_TRUE(server->wait_for("ended (AMY POND)\n"));
  }
  Bytes traders = dir.read("BVTRADER.dat");
  Bytes passwords = dir.read(host::kPasswordFileName);
  for (int call = 0; call < 2; ++call) {
    Client rory(port);
    give_password(rory, "AMY POND", "custard");
    ASSERT_TRUE(rory.wait_for("\r\nWrong password.\r\nPassword? ")) << rory.got();
    rory.send("\r\n");  // Enter alone is a wrong answer too
    ASSERT_TRUE(rory.wait_for("\r\nWrong password.\r\nPassword? "));
    rory.send("fish-finger\r\n");
    ASSERT_TRUE(rory.wait_for("\r\nThree wrong passwords: goodbye.\r\n")) << rory.got();
    EXPECT_TRUE(rory.closed());
    EXPECT_EQ(rory.got().find("Do you want ANSI"), std::string::npos);
    ASSERT_TRUE(server->wait_for("node 1: call from 127.0.0.1 ended (no name)\n"));
  }
  EXPECT_EQ(dir.read("BVTRADER.dat"), traders);
  EXPECT_EQ(dir.read(host::kPasswordFileName), passwords);
  EXPECT_NE(server->output().find("node 1: wrong password for AMY POND from 127.0.0.1\n"),
            std::string::npos)
      << server->output();

  // Six wrong passwords in ten minutes: the address is refused for now, even with the
  // right password.
  Client again(port);
  EXPECT_TRUE(
      again.wait_for("Too many wrong passwords from your address. Please call again later.\r\n"))
      << again.got();
  EXPECT_TRUE(again.closed());
  EXPECT_TRUE(server->wait_for("call from 127.0.0.1 refused: too many wrong passwords\n"));
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Eight calls at once from one address, each typing its three answers ahead: the
// address's six wrong answers are counted across all of them, and checked at each
// answer, so no more than six are ever judged.
TEST_F(ServerE2E, WrongPasswordsAreCountedPerAddressAcrossCallsAtOnce) {
  serve(8);
  {
    Client amy(port);
    join(amy, "Amy Pond", "fish-fingers");
    ASSERT_TRUE(amy.wait_for("Press [Enter] To Continue..."));
    amy.send("\r\n\r\nq\r\n");
    ASSERT_TRUE(amy.closed());
    ASSERT_TRUE(server->wait_for("ended (AMY POND)\n"));
  }
  std::vector<std::unique_ptr<Client>> guessers;
  for (int i = 0; i < 8; ++i) {
    guessers.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(guessers.back()->wait_for("Your full name? ")) << guessers.back()->got();
    guessers.back()->send("AMY POND\r\n");
  }
  for (auto& g : guessers) {
    ASSERT_TRUE(g->wait_for("Password? ")) << g->got();
    g->send("custard\r\nrhubarb\r\nfish-finger\r\n");
  }
  std::size_t judged = 0, turned_away = 0;
  for (auto& g : guessers) {
    EXPECT_TRUE(g->closed(20));
    const std::string& got = g->got();
    judged += count_of(got, "Wrong password.\r\n") + count_of(got, "Three wrong passwords");
    const std::size_t refused =
        count_of(got,
                 "\r\nToo many wrong passwords from your address. Please call again "
                 "later.\r\n");
    turned_away += refused;
    EXPECT_EQ(refused + count_of(got, "Three wrong passwords: goodbye.\r\n"), 1u) << got;
    EXPECT_EQ(got.find("Do you want ANSI"), std::string::npos);
  }
  EXPECT_EQ(judged, 6u);
  EXPECT_GE(turned_away, 6u);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(server->wait_for("ended (no name)\n"));
  EXPECT_EQ(count_of(server->output(), "wrong password for AMY POND from 127.0.0.1\n"), 6u);
  // The right password from the address is turned away at the call now.
  Client amy(port);
  EXPECT_TRUE(
      amy.wait_for("Too many wrong passwords from your address. Please call again later.\r\n"))
      << amy.got();
  EXPECT_TRUE(amy.closed());
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(ServerE2E, OnlyTheSysopsPasswordOpensTheSysopsNameAndTheEditor) {
  serve();
  {
    // No sysop password yet: neither the sysop's name nor another's can be taken.
    Client eve(port);
    ASSERT_TRUE(eve.wait_for("Your full name? "));
    eve.send("sysop\r\n");
    ASSERT_TRUE(eve.wait_for(
        "\r\nThe sysop's account has no password on this server yet.\r\nYour full name? "))
        << eve.got();
    eve.send("Sysop\r\n");
    ASSERT_TRUE(
        eve.wait_for("\r\nThe sysop's account has no password on this server yet.\r\n"
                     "Your full name? "));
    eve.send(" SYSOP \r\n");
    EXPECT_TRUE(eve.wait_for("no password on this server yet.\r\n"));
    EXPECT_TRUE(eve.closed());
    ASSERT_TRUE(server->wait_for("ended (no name)\n"));
  }

  std::string shown;
  EXPECT_EQ(sysop_passwd("tardis-blue", "tardis-blue", shown), 0) << shown;
  EXPECT_NE(shown.find("The server's password for the sysop (SYSOP) is set."), std::string::npos);
  EXPECT_EQ(shown.find("tardis-blue"), std::string::npos) << "the password was echoed";
  EXPECT_EQ(sysop_passwd("tardis-blue", "tardis-red", shown), 1);
  EXPECT_NE(shown.find("the two passwords differ; nothing was changed"), std::string::npos)
      << shown;

  {
    Client eve(port);
    give_password(eve, "sysop", "tardis-red");
    ASSERT_TRUE(eve.wait_for("\r\nWrong password.\r\nPassword? ")) << eve.got();
    eve.send("tardis-blue\r\n");
    ASSERT_TRUE(eve.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << eve.got();
    eve.send("n\r\n\r\n\r\n");
    ASSERT_TRUE(eve.wait_for("   E - Brimvale [E]ditor")) << eve.got();
    ASSERT_TRUE(eve.wait_for("Command (? for the menu)? "));
    eve.send("e\r\n");
    EXPECT_TRUE(eve.wait_for("Brimvale editor:")) << eve.got();
    eve.send("q\r\nq\r\n");
    EXPECT_TRUE(eve.closed());
  }
  EXPECT_TRUE(server->wait_for("node 1: wrong password for SYSOP from 127.0.0.1\n"));
  EXPECT_TRUE(server->wait_for("node 1: SYSOP logged in from 127.0.0.1\n"));
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(ServerE2E, ABoardsTraderIsNotTakenOverUntilTheSysopGivesHimAPassword) {
  std::string drop = dir.write("DOOR32.SYS",
                               "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\nDORA MAAR\r\nDORA MAAR\r\n"
                               "100\r\n30\r\n0\r\n2\r\n");
  {
    DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
    ASSERT_TRUE(door.wait_for("Press [Enter] To Continue...")) << door.output();
    door.send("\r\r");
    ASSERT_TRUE(door.wait_for("Command (? for the menu)? ")) << door.output();
    door.send("q\r");
    ASSERT_EQ(door.finish(), 0);
  }
  serve();
  {
    Client eve(port);
    ASSERT_TRUE(eve.wait_for("Your full name? "));
    eve.send("dora maar\r\n");
    EXPECT_TRUE(
        eve.wait_for("\r\nThat trader has no password on this server yet: please ask the sysop "
                     "for one.\r\nYour full name? "))
        << eve.got();
  }
  DoorProcess passwd({"passwd", "--name", "Dora Maar", "--dir", dir.path()}, DoorProcess::Io::Pty,
                     {}, true);
  ASSERT_TRUE(passwd.wait_for("New server password for DORA MAAR: "));
  passwd.send("weeping-woman\r");
  ASSERT_TRUE(passwd.wait_for("The same password again: "));
  passwd.send("weeping-woman\r");
  EXPECT_EQ(passwd.finish(), 0) << passwd.output();
  ASSERT_TRUE(server->wait_for("ended (no name)\n"));
  Client dora(port);
  give_password(dora, "DORA MAAR", "weeping-woman");
  ASSERT_TRUE(dora.wait_for("\r\nDo you want ANSI colour (Y/n)? ")) << dora.got();
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(ServerE2E, TheServerAsksTheTerminalWhetherItShowsUtf8) {
  struct Case {
    const char* name;
    std::string answer;  // to the cursor-position request
    bool utf8;
  } cases[] = {
      {"UTF8 UNA", "\x1b[1;2R", true},       // the rule took one column
      {"CP437 CARLA", "\x1b[12;4R", false},  // three
      {"MUTE MAUD", "", false},              // no answer at all
  };
  serve(3);
  for (const auto& c : cases) {
    Client caller(port, "");  // answers by hand
    ASSERT_TRUE(caller.wait_for("\r\xE2\x94\x80\x1b[6n")) << c.name;
    auto asked = std::chrono::steady_clock::now();
    // The name typed with the answer reaches the name question; the answer does not.
    caller.send(c.answer + c.name + "\r\n");
    ASSERT_TRUE(caller.wait_for("Your full name? " + std::string(c.name) + "\r\n")) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500)) << c.name;
    ASSERT_TRUE(caller.wait_for("Your password (6 to 64 characters)? "));
    caller.send("password\r\npassword\r\ny\r\n");  // colour: the title with its rules
    ASSERT_TRUE(caller.wait_for("To Continue...")) << c.name << caller.got();
    const std::string& got = caller.got();
    EXPECT_EQ(got.find("\xE2\x95\x90\xE2\x95\x90") != std::string::npos, c.utf8) << c.name;
    EXPECT_EQ(got.find("\xCD\xCD\xCD") != std::string::npos, !c.utf8) << c.name;
  }
  server->signal(SIGTERM);
  EXPECT_EQ(server->finish(), 0);
}

}  // namespace
}  // namespace bv::testing
