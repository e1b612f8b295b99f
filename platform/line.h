// The caller's line (channel 3): a byte channel to the caller with a carrier and DTR.
//
// Backends: a serial tty (termios; carrier from the modem's CD line, DTR through the
// modem control lines), a connected socket (carrier = the peer has not closed) and
// stdio (carrier = stdin/stdout not hung up). Telnet is not handled here: the host
// wraps a socket line in its own telnet layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace bv::platform {

class CallerLine {
 public:
  // What read_byte returns when no byte came.
  static constexpr int kTimeout = -1;
  static constexpr int kHangup = -2;

  virtual ~CallerLine() = default;
  // Sends bytes as they are, never waiting for the caller to take them. A write to a
  // line whose carrier has gone is dropped. A line may hold what is written, to send
  // it in larger pieces or while the caller does not read: it is on its way at the
  // latest by the next flush(), send(), read_byte() or close().
  virtual void write(std::string_view bytes) = 0;
  // Sends whatever write() still holds, as long as it takes. Lines that hold nothing
  // back do nothing.
  virtual void flush() {}
  // Sends what write() holds, waiting at most timeout_ms (negative: as long as it
  // takes) for the caller to take it; true when nothing is left (a line that has
  // gone drops what it holds).
  virtual bool send(int timeout_ms) {
    (void)timeout_ms;
    flush();
    return true;
  }
  // Waits up to timeout_ms (negative: for ever) for one byte; kTimeout or kHangup.
  // Output still held is sent first, within the same time: while the caller takes
  // none of it, no byte is read and the wait ends in kTimeout. A byte the line has
  // taken in already (see input_waiting()) is handed out at once, and what is held
  // goes with the first read that has to look at the caller again.
  virtual int read_byte(int timeout_ms) = 0;
  // Whether read_byte has a byte the line took in already (keys typed ahead), which
  // it hands out without sending or waiting. A line that takes in nothing ahead says
  // no, and every read of it sends first.
  virtual bool input_waiting() const { return false; }
  // Whether the caller is still there. After close() the last known state. A line may
  // answer from a look it took a few milliseconds ago, as a modem's carrier detect
  // itself lags the line; a failed send is known at once.
  virtual bool carrier() = 0;
  virtual void set_dtr(bool on) = 0;
  virtual bool dtr() const = 0;
  // Sends what is held, waiting for the caller a moment at most, and closes.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

// A serial tty device, opened raw; fails with std::runtime_error and a clear message.
std::unique_ptr<CallerLine> open_tty_line(const std::string& device);
// A connected socket the board hands over (the descriptor is adopted).
std::unique_ptr<CallerLine> adopt_socket_line(int fd);
// The door's own standard input and output.
std::unique_ptr<CallerLine> open_stdio_line();
// The stdio line over any pair of descriptors, read from in_fd and written to out_fd
// (both adopted; they may be the same descriptor). For pipes in tests and the like.
std::unique_ptr<CallerLine> adopt_fd_pair_line(int in_fd, int out_fd);

}  // namespace bv::platform
