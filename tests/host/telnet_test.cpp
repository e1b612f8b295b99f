#include "host/line/telnet.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_line.h"

namespace bv::host {
namespace {

using bv::testing::FakeLine;
using platform::CallerLine;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Everything readable now, as data bytes.
std::string drain(TelnetLine& t) {
  std::string s;
  for (int b; (b = t.read_byte(1000)) >= 0;) s += static_cast<char>(b);
  return s;
}

class HostTelnet : public ::testing::Test {
 protected:
  HostTelnet() : telnet(socket) {
    telnet.start();
    socket.take();
  }
  FakeLine socket;
  TelnetLine telnet;
};

TEST(HostTelnetStart, OffersEchoAndSgaAndAsksForTerminalAndEnvironmentOnce) {
  FakeLine socket;
  TelnetLine telnet(socket);
  telnet.write("");                                 // the first use starts the line
  EXPECT_EQ(socket.take(), bytes({255, 251, 1,      // WILL ECHO
                                  255, 251, 3,      // WILL SGA
                                  255, 253, 3,      // DO SGA
                                  255, 253, 24,     // DO TTYPE
                                  255, 253, 39}));  // DO NEW-ENVIRON
  telnet.start();
  EXPECT_EQ(socket.take(), "");
}

TEST_F(HostTelnet, AnswersThePeersNegotiation) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      // Agreement to what the door offered or asked: no answer.
      {bytes({255, 253, 1, 255, 253, 3, 255, 251, 3}), ""},
      {bytes({255, 251, 31}), bytes({255, 254, 31})},  // WILL NAWS -> DONT
      {bytes({255, 253, 34}), bytes({255, 252, 34})},  // DO LINEMODE -> WONT
      {bytes({255, 251, 1}), bytes({255, 254, 1})},    // WILL ECHO -> DONT: the door echoes
      {bytes({255, 253, 0}), bytes({255, 251, 0})},    // DO BINARY -> WILL
      {bytes({255, 251, 0}), bytes({255, 253, 0})},    // WILL BINARY -> DO
      // WILL TTYPE -> SB TTYPE SEND
      {bytes({255, 251, 24}), bytes({255, 250, 24, 1, 255, 240})},
      // WILL NEW-ENVIRON -> SB NEW-ENVIRON SEND VAR USERVAR
      {bytes({255, 251, 39}), bytes({255, 250, 39, 1, 0, 3, 255, 240})},
  };
  for (const Case& c : cases) {
    socket.feed(c.in);
    EXPECT_EQ(drain(telnet), "");
    EXPECT_EQ(socket.take(), c.out);
  }
}

TEST_F(HostTelnet, DataComesThroughWithoutProtocolBytes) {
  struct Case {
    std::string in, data;
  };
  const Case cases[] = {
      {"A" + bytes({255, 255}) + "B",
       "A\xff"
       "B"},
      {"x\r" + std::string(1, '\0') + "y\r\nz\n", "x\ry\rz\n"},
      {"a" + bytes({255, 241}) + "b", "ab"},                              // NOP
      {"a" + bytes({255, 251, 31}) + "b", "ab"},                          // negotiation inside data
      {"a" + bytes({255, 250, 31, 0, 80, 0, 24, 255, 240}) + "b", "ab"},  // refused SB
      {"ab" + bytes({255, 247}) + "c", "ab\bc"},                          // EC is a backspace
      {"\r\r\n", "\r\r"},
  };
  for (const Case& c : cases) {
    socket.feed(c.in);
    EXPECT_EQ(drain(telnet), c.data);
  }
}

TEST_F(HostTelnet, CrLfSplitAcrossReadsIsStillOneEnter) {
  socket.feed("\r");
  EXPECT_EQ(telnet.read_byte(0), '\r');
  EXPECT_EQ(telnet.read_byte(0), CallerLine::kTimeout);
  socket.feed("\nq");
  EXPECT_EQ(telnet.read_byte(0), 'q');
}

TEST_F(HostTelnet, OutputDoublesIac) {
  telnet.write(
      "a\xff"
      "b\r\n");
  EXPECT_EQ(socket.take(),
            "a\xff\xff"
            "b\r\n");
}

TEST_F(HostTelnet, TerminalTypeAndLocaleHintUtf8) {
  socket.feed(bytes({255, 251, 24, 255, 251, 39}));
  socket.feed(bytes({255, 250, 24, 0}) + "xterm-256color" + bytes({255, 240}));
  drain(telnet);
  EXPECT_EQ(telnet.terminal_type(), "xterm-256color");
  EXPECT_FALSE(telnet.peer_wants_utf8());

  socket.feed(bytes({255, 250, 39, 0, 3}) + "LANG" + bytes({1}) + "en_GB.UTF-8" +
              bytes({255, 240}));
  drain(telnet);
  EXPECT_TRUE(telnet.peer_wants_utf8());
}

TEST_F(HostTelnet, OtherEnvironmentVariablesDoNotHintUtf8) {
  socket.feed(bytes({255, 251, 39, 255, 250, 39, 0, 0}) + "USER" + bytes({1}) + "UTF-8" +
              bytes({255, 240}));
  drain(telnet);
  EXPECT_FALSE(telnet.peer_wants_utf8());
}

TEST(HostTelnetProbe, TheTerminalsCursorReportDecidesTheCharacterSet) {
  const std::string locale_utf8 =
      bytes({255, 250, 39, 0, 3}) + "LANG" + bytes({1}) + "C.UTF-8" + bytes({255, 240});
  struct Case {
    std::string input;  // what the terminal sends during the probe
    bool utf8;
    std::string kept;  // what read_byte gives afterwards
  } cases[] = {
      {"\x1b[1;2R", true, ""},                 // the rule took one column
      {"\x1b[24;4R", false, ""},               // three: each byte a character
      {"ab\x1b[3;2Rcd", true, "abcd"},         // typed around the report: kept in order
      {"\x1b[A\x1b[1;2R", true, "\x1b[A"},     // an arrow key before it is a key
      {"", false, ""},                         // no answer
      {locale_utf8, true, ""},                 // no answer: the locale decides
      {locale_utf8 + "\x1b[1;4R", false, ""},  // the terminal's answer over the locale
      {"\x1b[1;2", false, "\x1b[1;2"},         // cut short: not a report
  };
  for (const auto& c : cases) {
    FakeLine socket;
    TelnetLine telnet(socket);
    telnet.start();
    socket.take();
    socket.feed(c.input);
    telnet.probe_charset(100);  // the fake line never waits
    EXPECT_EQ(socket.take(), "\r\xE2\x94\x80\x1b[6n\r        \r") << c.input;
    EXPECT_EQ(telnet.peer_wants_utf8(), c.utf8) << c.input;
    EXPECT_EQ(drain(telnet), c.kept) << c.input;
  }
}

TEST_F(HostTelnet, HangUpAndLineControlsForwardToTheSocket) {
  socket.feed("a");
  EXPECT_EQ(telnet.read_byte(0), 'a');
  telnet.set_dtr(true);
  EXPECT_TRUE(socket.dtr());
  EXPECT_TRUE(telnet.dtr());
  EXPECT_TRUE(telnet.carrier());
  socket.drop_carrier();
  EXPECT_FALSE(telnet.carrier());
  EXPECT_EQ(telnet.read_byte(0), CallerLine::kHangup);
  telnet.close();
  EXPECT_FALSE(socket.is_open());
  EXPECT_FALSE(telnet.is_open());
}

TEST(HostTelnetOwned, OwnsTheLineItWraps) {
  auto owned = std::make_unique<FakeLine>();
  FakeLine* socket = owned.get();
  TelnetLine telnet(std::move(owned));
  socket->feed("z");
  EXPECT_EQ(telnet.read_byte(0), 'z');
}

}  // namespace
}  // namespace bv::host
