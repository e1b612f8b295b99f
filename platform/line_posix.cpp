// The caller's line over POSIX descriptors: a serial tty, a connected socket, or a
// pair of stream descriptors (the door's stdin and stdout, pipes).
//
// One class serves all three; what differs is where the carrier comes from:
// - a tty with modem lines: the CD line (TIOCMGET), and the kernel's hangup when CD
//   drops, since the line is set to watch the carrier (CLOCAL off);
// - everything else (a pty, a socket, stdio): the other end has not gone, that is
//   poll reports no hangup or error, or, where it does, input is still waiting.
//   Input the caller sent before leaving is handed out first; the line counts as
//   gone once nothing is left to read, so a scripted caller that sends its keys and
//   closes its end still has every key read.
// A lost carrier is final for the session: writes are dropped and reads report a
// hangup from then on.
//
// Output is gathered in a buffer and sent when 16 KiB are waiting, before every read
// that looks at the descriptor (not one that hands out a byte read in already), and at
// flush(), send() and close(): a report goes out in a few large writes instead of one
// system call per printed piece, and the echoes of a line typed ahead in one write. No write waits
// for the caller: what he does not take stays in the buffer (a pipe is written without waiting and
// looked at with poll only when it had no room; any other descriptor is polled before each write),
// and only flush(), send() and read_byte() wait for him, each as long as it is told (close() a
// second at most). The carrier is looked at (a poll(), or TIOCMGET on a modem line) at most once
// every few milliseconds; in between, carrier() repeats the last look, unless a send has failed
// since.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/line.h"

namespace bv::platform {

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_pipe(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

class PosixLine : public CallerLine {
 public:
  struct Options {
    int in_fd = -1;
    int out_fd = -1;
    bool owns_fds = true;
    // A tty: its settings at open, put back (with HUPCL still off) when it closes.
    std::optional<termios> saved_termios;
  };

  explicit PosixLine(Options options)
      : in_fd_(options.in_fd),
        out_fd_(options.out_fd),
        owns_fds_(options.owns_fds),
        saved_termios_(options.saved_termios),
        in_is_socket_(is_socket(in_fd_)),
        out_is_socket_(is_socket(out_fd_)),
        out_chunk_(is_pipe(out_fd_) ? kPipeChunk : kChunk),
        nowait_writes_(is_pipe(out_fd_)) {
    if (saved_termios_) {
      int bits = 0;
      if (::ioctl(in_fd_, TIOCMGET, &bits) == 0) {
        modem_lines_ = true;
        dtr_ = (bits & TIOCM_DTR) != 0;
      }
    }
  }
  ~PosixLine() override { close(); }
  PosixLine(const PosixLine&) = delete;
  PosixLine& operator=(const PosixLine&) = delete;

  void write(std::string_view bytes) override {
    if (!open_ || lost_) return;
    out_.append(bytes);
    if (out_.size() >= kSendAt) send_for(0);
  }

  void flush() override { send_for(-1); }

  bool send(int timeout_ms) override { return send_for(timeout_ms); }

  int read_byte(int timeout_ms) override {
    // Keys typed ahead come from the buffer: their echoes go out together, with the
    // read that next looks at the descriptor, instead of one write a key.
    if (input_waiting()) return buffer_[head_++];
    if (timeout_ms < 0) {
      send_for(-1);
      return read_in(-1);
    }
    const auto start = std::chrono::steady_clock::now();
    if (!send_for(timeout_ms)) return lost_ ? kHangup : kTimeout;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    return read_in(std::max(0, timeout_ms - static_cast<int>(spent)));
  }

  bool input_waiting() const override { return open_ && !lost_ && head_ < tail_; }

  bool carrier() override {
    if (open_ && !lost_) {
      const std::int64_t now = coarse_ms();
      if (now - last_probe_ms_ >= kProbeEveryMs || now < last_probe_ms_) {
        last_probe_ms_ = now;
        probe();
      }
    }
    return !lost_;
  }

  void set_dtr(bool on) override {
    dtr_ = on;
    if (open_ && modem_lines_) {
      int bit = TIOCM_DTR;
      ::ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    }
  }
  bool dtr() const override { return dtr_; }

  void close() override {
    if (!open_) return;
    send_for(kCloseWaitMs);
    if (!lost_) probe();  // what carrier() reports from now on
    if (saved_termios_) {
      // Give the board back its own settings, but leave HUPCL off: this close must
      // not drop DTR, or the board would lose the call.
      termios t = *saved_termios_;
      t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
      ::tcsetattr(in_fd_, lost_ ? TCSANOW : TCSADRAIN, &t);
    }
    if (owns_fds_) {
      ::close(in_fd_);
      if (out_fd_ != in_fd_) ::close(out_fd_);
    }
    open_ = false;
    head_ = tail_ = 0;
  }
  bool is_open() const override { return open_; }

 private:
  enum class Fill { kGot, kNothing, kGone };

  // Output is sent once this much is waiting.
  static constexpr std::size_t kSendAt = 16 * 1024;
  // The most a write to a descriptor that is not a socket hands over at once, after
  // poll has found room: a pipe with room takes that much without blocking.
  static constexpr std::size_t kChunk = 512;
  // A pipe that poll finds writable has a page free at least, which takes a write of
  // PIPE_BUF whole without blocking (and the door is the pipe's only writer).
  static constexpr std::size_t kPipeChunk = PIPE_BUF;
  // How long close() waits for the caller to take the last output.
  static constexpr int kCloseWaitMs = 1000;
  // The longest a carrier() answer repeats an earlier look, in milliseconds.
  static constexpr std::int64_t kProbeEveryMs = 10;

  // Milliseconds of the system's coarse monotonic clock (a few milliseconds fine, and
  // read without a system call): carrier() asks at every printed piece.
  static std::int64_t coarse_ms() {
    timespec t{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0) ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }

  // Sends the buffered output, waiting up to timeout_ms (negative: as long as it
  // takes) for room; true when nothing is left. On a line that has gone it is dropped.
  bool send_for(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::size_t done = 0;
    while (done < out_.size() && open_ && !lost_) {
      const char* p = out_.data() + done;
      const std::size_t left = out_.size() - done;
      ssize_t n;
      if (out_is_socket_) {
        n = ::send(out_fd_, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      } else if (nowait_writes_) {
        n = write_nowait(p, left);
        if (n < 0 && errno == EOPNOTSUPP) {
          nowait_writes_ = false;  // this descriptor waits on no write by itself
          continue;
        }
      } else {
        pollfd pfd{out_fd_, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, 0);
        if (r < 0 && errno != EINTR) {
          lost_ = true;
          break;
        }
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
          lost_ = true;
          break;
        }
        if (r <= 0) {
          n = -1;
          errno = r < 0 ? EINTR : EAGAIN;
        } else {
          n = ::write(out_fd_, p, std::min(left, out_chunk_));
        }
      }
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        int wait = -1;
        if (timeout_ms >= 0) {
          const auto rest =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          wait = static_cast<int>(std::max<long long>(rest.count(), 0));
          if (wait == 0) break;
        }
        wait_writable(wait);
      } else {
        lost_ = true;  // EPIPE, EIO after a hangup, ECONNRESET, ...
      }
    }
    if (!open_ || lost_) {
      out_.clear();
      return true;
    }
    out_.erase(0, done);
    return out_.empty();
  }

  int read_in(int timeout_ms) {
    if (!open_ || lost_) return kHangup;
    if (head_ < tail_) return buffer_[head_++];
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int wait = -1;
      if (timeout_ms >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      pollfd pfd{in_fd_, static_cast<short>(POLLIN | (in_is_socket_ ? POLLRDHUP : 0)), 0};
      const int r = ::poll(&pfd, 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        lost_ = true;
        return kHangup;
      }
      if (r == 0) {
        if (modem_lines_ && !modem_carrier()) lost_ = true;
        return lost_ ? kHangup : kTimeout;
      }
      if (pfd.revents & POLLNVAL) {
        lost_ = true;
        return kHangup;
      }
      switch (fill()) {
        case Fill::kGot:
          return buffer_[head_++];
        case Fill::kGone:
          lost_ = true;
          return kHangup;
        case Fill::kNothing:
          if (wait == 0) return kTimeout;
          break;
      }
    }
  }

  // Reads what is waiting into the buffer. Only called when poll has reported the
  // descriptor readable or hung up, so a read does not block.
  Fill fill() {
    const ssize_t n = in_is_socket_ ? ::recv(in_fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT)
                                    : ::read(in_fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      head_ = 0;
      tail_ = static_cast<std::size_t>(n);
      return Fill::kGot;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::kNothing;
    return Fill::kGone;  // end of input, EIO from a hung-up tty, ECONNRESET, ...
  }

  bool modem_carrier() {
    int bits = 0;
    if (::ioctl(in_fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
    if (errno == ENOTTY || errno == EINVAL) {
      modem_lines_ = false;  // the device has no modem lines after all
      return true;
    }
    return false;  // EIO: the tty has been hung up
  }

  // Looks, without waiting, whether the caller is still there; sets lost_ if not.
  void probe() {
    if (modem_lines_) {
      if (!modem_carrier()) lost_ = true;
      if (modem_lines_) return;
    }
    if (head_ >= tail_) {
      pollfd pin{in_fd_, static_cast<short>(POLLIN | (in_is_socket_ ? POLLRDHUP : 0)), 0};
      if (::poll(&pin, 1, 0) > 0) {
        if (pin.revents & (POLLNVAL | POLLERR)) {
          lost_ = true;
        } else if (pin.revents & (POLLHUP | POLLRDHUP)) {
          // The other end has gone; what it sent before is still the caller's.
          if (fill() != Fill::kGot) lost_ = true;
        }
      }
    }
    if (out_fd_ != in_fd_ && !lost_) {
      pollfd pout{out_fd_, 0, 0};
      if (::poll(&pout, 1, 0) > 0 && (pout.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        lost_ = true;  // nobody reads what the door writes
      }
    }
  }

  // A write to a pipe that fails with EAGAIN rather than wait for room, leaving the
  // descriptor's own mode alone (the board shares it, and its writes must block): the
  // pipe takes what fits, so only a write that finds no room at all needs a poll.
  // EOPNOTSUPP where the system or the descriptor does not offer it.
  ssize_t write_nowait(const char* p, std::size_t n) {
#ifdef RWF_NOWAIT
    iovec v{const_cast<char*>(p), n};
    const ssize_t r = ::pwritev2(out_fd_, &v, 1, -1, RWF_NOWAIT);
    if (r < 0 && (errno == EINVAL || errno == ENOSYS)) errno = EOPNOTSUPP;
    return r;
#else
    (void)p;
    (void)n;
    errno = EOPNOTSUPP;
    return -1;
#endif
  }

  void wait_writable(int timeout_ms) {
    pollfd pfd{out_fd_, POLLOUT, 0};
    const int r = ::poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno != EINTR) lost_ = true;
    if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) lost_ = true;
  }

  int in_fd_;
  int out_fd_;
  bool owns_fds_;
  std::optional<termios> saved_termios_;
  bool in_is_socket_;
  bool out_is_socket_;
  std::size_t out_chunk_;  // the most one write() hands over, on a descriptor not a socket
  bool nowait_writes_;     // a pipe written with write_nowait(), not polled before each write
  bool modem_lines_ = false;
  bool open_ = true;
  bool lost_ = false;
  bool dtr_ = true;  // a line handed to the door has DTR raised
  std::array<unsigned char, 512> buffer_{};
  std::string out_;                              // written, not yet sent
  std::int64_t last_probe_ms_ = -kProbeEveryMs;  // the first carrier() looks
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace

std::unique_ptr<CallerLine> open_tty_line(const std::string& device) {
  // Non-blocking so the open does not wait for a carrier; the line itself waits
  // with poll, so blocking mode is restored at once.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot open the caller's line " + device + ": " + errno_text(errno));
  }
  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(what + ": " + errno_text(err));
  };
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) fail("the caller's line " + device + " is not a serial line");
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CREAD;
  // Watch the carrier (CLOCAL off) so a hangup wakes a waiting read, and do not
  // drop DTR on close (HUPCL off) so the board keeps the call.
  raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL | HUPCL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    fail("cannot set raw mode on the caller's line " + device);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail("cannot set blocking mode on the caller's line " + device);
  }
  return std::make_unique<PosixLine>(PosixLine::Options{fd, fd, true, saved});
}

std::unique_ptr<CallerLine> adopt_socket_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw std::runtime_error("the caller's socket (descriptor " + std::to_string(fd) +
                             ") is not open: " + errno_text(errno));
  }
  return std::make_unique<PosixLine>(PosixLine::Options{fd, fd, true, std::nullopt});
}

std::unique_ptr<CallerLine> open_stdio_line() {
  // The descriptors stay open after close(): a later open must not take the place
  // of the process's standard output. The terminal modes, if stdin is a terminal,
  // are the host's business.
  return std::make_unique<PosixLine>(
      PosixLine::Options{STDIN_FILENO, STDOUT_FILENO, false, std::nullopt});
}

std::unique_ptr<CallerLine> adopt_fd_pair_line(int in_fd, int out_fd) {
  return std::make_unique<PosixLine>(PosixLine::Options{in_fd, out_fd, true, std::nullopt});
}

}  // namespace bv::platform
