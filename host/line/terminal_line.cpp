#include "host/line/terminal_line.h"

#include <signal.h>

#include "platform/cp437.h"

namespace bv::host {

namespace {
volatile sig_atomic_t g_hangup = 0;
void on_hangup(int) {
  g_hangup = 1;
}
}  // namespace

void watch_hangup() {
  struct sigaction sa {};
  sa.sa_handler = on_hangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool hangup_seen() {
  return g_hangup != 0;
}

void TerminalLine::write(std::string_view bytes) {
  // After a hang-up nothing more goes out; a line whose carrier has gone drops what
  // it is given by itself.
  if (hangup_seen()) return;
  if (graphics_ && bytes.find('\f') != std::string_view::npos) {
    cleared_.clear();
    for (char c : bytes) {
      cleared_.push_back(c);
      if (c == '\f') cleared_ += "\x1b[2J\x1b[H";
    }
    bytes = cleared_;
  }
  if (!utf8_) {
    inner_->write(bytes);
    return;
  }
  encoded_.clear();
  platform::append_cp437_as_utf8(encoded_, bytes);
  inner_->write(encoded_);
}

int TerminalLine::read_byte(int timeout_ms) {
  if (hangup_seen()) return kHangup;
  if (!utf8_) return inner_->read_byte(timeout_ms);
  while (decoded_.empty()) {
    int b = inner_->read_byte(pending_.empty() ? timeout_ms : 50);
    if (b < 0) {
      if (pending_.empty() || b == kHangup) return b;
      decoded_ = "?";  // a sequence cut short
      pending_.clear();
      break;
    }
    unsigned char c = static_cast<unsigned char>(b);
    if (pending_.empty() && c < 0x80) return c;
    pending_.push_back(static_cast<char>(c));
    unsigned char lead = static_cast<unsigned char>(pending_[0]);
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (pending_.size() >= need) {
      decoded_ = platform::utf8_to_cp437(pending_);
      pending_.clear();
    }
  }
  unsigned char c = static_cast<unsigned char>(decoded_.front());
  decoded_.erase(0, 1);
  return c;
}

}  // namespace bv::host
