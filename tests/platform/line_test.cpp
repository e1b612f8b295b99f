// The caller's line over real descriptors: a socket pair, pipes and a pseudo-terminal
// stand in for the board's socket, the door's stdio and the serial port.
#include "platform/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace bv::platform {
namespace {

// Waits at most this long for bytes to cross a pseudo-terminal, which hands them
// over asynchronously. Only a failing test waits this long.
constexpr int kPatienceMs = 5000;

std::string read_available(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads exactly n bytes, waiting for each chunk.
std::string read_exactly(int fd, std::size_t n) {
  std::string out;
  char buf[256];
  while (out.size() < n) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kPatienceMs) <= 0) break;
    const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

void write_all(int fd, const std::string& s) {
  ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// What the host does for the whole program: a write to a closed pipe is an error
// return, not a signal.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { old_ = ::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { ::signal(SIGPIPE, old_); }

 private:
  void (*old_)(int);
};

// ---------------------------------------------------------------------------
// Socket

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    line_ = adopt_socket_line(sv[0]);
    peer_ = sv[1];
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  void close_peer() {
    ::close(peer_);
    peer_ = -1;
  }

  std::unique_ptr<CallerLine> line_;
  int peer_ = -1;
};

TEST_F(SocketLineTest, BytesBothWaysAndTypedAheadKeysAllArrive) {
  EXPECT_TRUE(line_->is_open());
  EXPECT_TRUE(line_->carrier());
  EXPECT_TRUE(line_->dtr());

  line_->write(std::string("Welcome\r\n\x1b[1;33;40m\xC4\0", 19));
  line_->flush();
  EXPECT_EQ(read_available(peer_), std::string("Welcome\r\n\x1b[1;33;40m\xC4\0", 19));

  EXPECT_EQ(line_->read_byte(0), CallerLine::kTimeout);
  write_all(peer_, "B\r\x03\xff");
  write_all(peer_, "Q");
  EXPECT_EQ(line_->read_byte(0), 'B');
  EXPECT_EQ(line_->read_byte(0), '\r');
  EXPECT_EQ(line_->read_byte(0), 0x03);
  EXPECT_EQ(line_->read_byte(0), 0xFF);
  EXPECT_EQ(line_->read_byte(0), 'Q');
  EXPECT_EQ(line_->read_byte(0), CallerLine::kTimeout);
  EXPECT_TRUE(line_->carrier());
}

TEST_F(SocketLineTest, PeerCloseLosesTheCarrierOnceItsKeysAreRead) {
  write_all(peer_, "S\r");
  close_peer();
  // The keys sent before the hangup are still the caller's.
  EXPECT_TRUE(line_->carrier());
  EXPECT_EQ(line_->read_byte(-1), 'S');
  EXPECT_EQ(line_->read_byte(-1), '\r');
  EXPECT_EQ(line_->read_byte(-1), CallerLine::kHangup);
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->read_byte(0), CallerLine::kHangup);
  line_->write("dropped");  // neither blocks nor raises
  EXPECT_FALSE(line_->carrier());
}

TEST_F(SocketLineTest, CarrierSeesThePeerCloseWithoutAnyRead) {
  close_peer();
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->read_byte(-1), CallerLine::kHangup);
}

TEST_F(SocketLineTest, FailedWriteLosesTheCarrier) {
  ASSERT_EQ(::shutdown(peer_, SHUT_RD), 0);
  EXPECT_TRUE(line_->carrier());
  line_->write("hello");
  line_->flush();
  EXPECT_FALSE(line_->carrier());
  write_all(peer_, "x");
  EXPECT_EQ(line_->read_byte(0), CallerLine::kHangup);
}

TEST_F(SocketLineTest, OutputIsHeldUntilFlushReadCloseOrAFullBuffer) {
  line_->write("Rank  ");
  line_->write("Trader");
  EXPECT_EQ(read_available(peer_), "");  // held back: no system call per piece
  line_->flush();
  EXPECT_EQ(read_available(peer_), "Rank  Trader");

  // A long report leaves in large pieces while it is printed, none of it lost.
  std::string report;
  for (int i = 0; i < 2000; ++i) report += "Line " + std::to_string(i) + "\r\n";
  for (std::size_t at = 0; at < report.size(); at += 13) line_->write(report.substr(at, 13));
  std::string got = read_available(peer_);
  EXPECT_GE(got.size(), 4096u);
  EXPECT_LT(got.size(), report.size());
  line_->write("More?");
  line_->close();
  got += read_available(peer_);
  EXPECT_EQ(got, report + "More?");
}

TEST_F(SocketLineTest, CloseKeepsTheLastCarrierAndRecordsDtr) {
  line_->set_dtr(false);
  EXPECT_FALSE(line_->dtr());
  line_->close();
  EXPECT_FALSE(line_->is_open());
  EXPECT_TRUE(line_->carrier());
  line_->set_dtr(true);
  EXPECT_TRUE(line_->dtr());
  EXPECT_EQ(line_->read_byte(0), CallerLine::kHangup);
  line_->write("after close");
  // The door's end is closed: the peer reads the end of the stream.
  char c;
  EXPECT_EQ(::read(peer_, &c, 1), 0);
  line_->close();  // a second close does nothing
}

TEST(SocketLineOpenTest, ABadDescriptorIsAClearError) {
  try {
    adopt_socket_line(-1);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the caller's socket (descriptor -1) is not open: Bad file descriptor");
  }
}

// ---------------------------------------------------------------------------
// Stdio, over a pair of pipes

class FdPairLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    line_ = adopt_fd_pair_line(in[0], out[1]);
    keys_ = in[1];
    screen_ = out[0];
    line_out_ = out[1];
  }
  void TearDown() override {
    if (keys_ >= 0) ::close(keys_);
    if (screen_ >= 0) ::close(screen_);
  }

  std::unique_ptr<CallerLine> line_;
  int keys_ = -1;      // what the caller types
  int screen_ = -1;    // what the caller sees
  int line_out_ = -1;  // the line's own end of the output, closed by the line
};

TEST_F(FdPairLineTest, ScriptedCallerKeepsTheLineUntilItsInputIsRead) {
  line_->write("Command? ");
  EXPECT_EQ(line_->read_byte(0), CallerLine::kTimeout);  // a read sends what is held
  EXPECT_EQ(read_available(screen_), "Command? ");

  write_all(keys_, "B\rIBM\r");
  ::close(keys_);
  keys_ = -1;
  std::string got;
  while (line_->carrier()) {
    const int c = line_->read_byte(-1);
    if (c < 0) break;
    got.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(got, "B\rIBM\r");
  EXPECT_EQ(line_->read_byte(-1), CallerLine::kHangup);
  EXPECT_FALSE(line_->carrier());

  line_->write("Goodbye");
  EXPECT_EQ(read_available(screen_), "");
}

TEST_F(FdPairLineTest, ReaderOfTheOutputGoneLosesTheCarrier) {
  IgnoreSigpipe ignore;
  ::close(screen_);
  screen_ = -1;
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->read_byte(0), CallerLine::kHangup);
}

TEST_F(FdPairLineTest, WriteToAVanishedReaderLosesTheCarrier) {
  IgnoreSigpipe ignore;
  line_->write("one");
  ::close(screen_);
  screen_ = -1;
  line_->write("two");
  EXPECT_FALSE(line_->carrier());
}

TEST_F(FdPairLineTest, LongWritesWaitForASlowReader) {
  // A non-blocking output that fills up: the line waits and sends it all, in order.
  ASSERT_EQ(::fcntl(line_out_, F_SETFL, ::fcntl(line_out_, F_GETFL) | O_NONBLOCK), 0);
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  std::string received;
  std::thread reader([&] {
    char buf[1000];
    ssize_t n;
    while ((n = ::read(screen_, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  line_->write(big);
  EXPECT_TRUE(line_->carrier());
  line_->flush();
  line_->close();  // the reader sees the end of the stream
  reader.join();
  EXPECT_EQ(received.size(), 300000u);
  EXPECT_EQ(received, big);
}

TEST_F(FdPairLineTest, ACallerWhoTakesNothingHoldsNoWriteAndEachWaitIsBounded) {
  const std::string big(300000, 'x');  // far more than the pipe takes
  line_->write(big);                   // returns at once
  write_all(keys_, "K");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(line_->send(50));
  // The key waits while the output does: a read sends first, and times out.
  EXPECT_EQ(line_->read_byte(50), CallerLine::kTimeout);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  EXPECT_TRUE(line_->carrier());
  // Nor is the descriptor made non-blocking for it: the board writes to it too.
  EXPECT_EQ(::fcntl(line_out_, F_GETFL) & O_NONBLOCK, 0);

  std::string received;
  std::thread reader([&] {
    char buf[4096];
    while (received.size() < big.size()) {
      ssize_t n = ::read(screen_, buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(line_->send(-1));
  reader.join();
  EXPECT_EQ(received, big);
  EXPECT_EQ(line_->read_byte(1000), 'K');
}

// ---------------------------------------------------------------------------
// Serial tty, played by a pseudo-terminal: the test holds the master (the modem's
// side) and the line opens the slave as its device.

class TtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    device_ = ::ptsname(master_);
    // A second handle on the device, for looking at its settings.
    watcher_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher_, 0);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    ::close(watcher_);
  }
  termios settings() {
    termios t{};
    EXPECT_EQ(::tcgetattr(watcher_, &t), 0);
    return t;
  }

  int master_ = -1;
  int watcher_ = -1;
  std::string device_;
};

TEST_F(TtyLineTest, RawBytesPassThroughBothWays) {
  auto line = open_tty_line(device_);
  EXPECT_TRUE(line->carrier());
  const termios t = settings();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);  // closing must not drop DTR

  write_all(master_, "b\r\x03\x1a\x7f\xff\n");
  for (int want : {0x62, 0x0D, 0x03, 0x1A, 0x7F, 0xFF, 0x0A}) {
    EXPECT_EQ(line->read_byte(kPatienceMs), want);
  }
  line->write("Sell?\n\x07");
  line->flush();
  EXPECT_EQ(read_exactly(master_, 7), "Sell?\n\x07");
}

TEST_F(TtyLineTest, HangupOfTheOtherSideLosesTheCarrier) {
  auto line = open_tty_line(device_);
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(line->read_byte(kPatienceMs), CallerLine::kHangup);
  EXPECT_FALSE(line->carrier());
  line->close();
  EXPECT_FALSE(line->carrier());
}

TEST_F(TtyLineTest, CloseGivesBackTheSettingsButKeepsHupclOff) {
  const termios before = settings();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  auto line = open_tty_line(device_);
  line->set_dtr(true);
  line->close();
  EXPECT_FALSE(line->is_open());
  EXPECT_TRUE(line->carrier());
  const termios after = settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
}

TEST(TtyLineOpenTest, FailuresNameTheDevice) {
  const struct {
    const char* device;
    const char* message;
  } cases[] = {
      {"/nonexistent/ttyS9",
       "cannot open the caller's line /nonexistent/ttyS9: No such file or directory"},
      {"/dev/null",
       "the caller's line /dev/null is not a serial line: Inappropriate ioctl for device"},
  };
  for (const auto& c : cases) {
    try {
      open_tty_line(c.device);
      ADD_FAILURE() << c.device << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace bv::platform
