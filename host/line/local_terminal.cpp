#include "host/line/local_terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bv::host {

namespace {

// What a signal handler needs to put the terminal back: only plain data, written
// before the handlers are installed.
struct SavedTerminal {
  int in_fd = -1;
  int out_fd = -1;
  bool raw = false;
  termios mode{};
};
// Slot 0: the sysop's terminal; slot 1: the door's standard input on a pseudo-terminal.
SavedTerminal g_slots[2];
SavedTerminal& g_saved = g_slots[0];
volatile sig_atomic_t g_winch = 0;

constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void restore_now() {
  for (SavedTerminal& t : g_slots) {
    if (t.raw) tcsetattr(t.in_fd, TCSAFLUSH, &t.mode);
    if (t.out_fd >= 0) {
      ssize_t ignored = ::write(t.out_fd, kLeave, sizeof kLeave - 1);
      (void)ignored;
    }
    t.raw = false;
    t.out_fd = -1;
  }
}

bool make_raw(SavedTerminal& t, int fd) {
  t.in_fd = fd;
  if (!isatty(fd) || tcgetattr(fd, &t.mode) != 0) return false;
  termios raw = t.mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  t.raw = tcsetattr(fd, TCSAFLUSH, &raw) == 0;
  return t.raw;
}

void on_fatal(int sig) {
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_winch(int) {
  g_winch = 1;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

LocalTerminal::LocalTerminal(int in_fd, int out_fd) : in_fd_(in_fd), renderer_(out_fd) {
  g_saved.out_fd = out_fd;
  make_raw(g_saved, in_fd);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) install(sig, on_fatal);
  install(SIGWINCH, on_winch);
  renderer_.enter();
}

LocalTerminal::~LocalTerminal() {
  renderer_.leave();
  g_saved.out_fd = -1;  // leave() has written the sequence already
  if (g_saved.raw) tcsetattr(g_saved.in_fd, TCSAFLUSH, &g_saved.mode);
  g_saved.raw = false;
  for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGWINCH}) signal(sig, SIG_DFL);
}

RawInput::RawInput(int fd) {
  SavedTerminal& t = g_slots[1];
  t.out_fd = -1;
  if (make_raw(t, fd)) {
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) install(sig, on_fatal);
  }
}

RawInput::~RawInput() {
  SavedTerminal& t = g_slots[1];
  if (t.raw) tcsetattr(t.in_fd, TCSAFLUSH, &t.mode);
  t.raw = false;
}

void LocalTerminal::present(const platform::LocalScreen& screen) {
  if (g_winch) {
    g_winch = 0;
    renderer_.invalidate();
  }
  renderer_.present(screen);
}

int LocalTerminal::read_byte(int timeout_ms) {
  pollfd p{in_fd_, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) {
      if (g_winch) return -1;
      continue;
    }
    if (n <= 0) return -1;
    unsigned char c;
    ssize_t got = ::read(in_fd_, &c, 1);
    if (got == 1) return c;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    return -2;
  }
}

}  // namespace bv::host
