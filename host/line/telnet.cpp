#include "host/line/telnet.h"

#include <libtelnet.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "host/line/text.h"

namespace bv::host {
namespace {

// What the door agrees to: WILL/WONT for our side, DO/DONT for the peer's.
// Options missing from the table are refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

bool names_utf8(const char* text) {
  if (text == nullptr) return false;
  const std::string u = upper(text);
  return u.find("UTF-8") != std::string::npos || u.find("UTF8") != std::string::npos;
}

// How far text is a cursor report, ESC [ row ; column R: 0 not one, 1 one begun,
// 2 a whole one (its column in column).
int cursor_report(const std::string& text, int& column) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 5) ++i;
    return i - from;
  };
  if (text.empty() || text[0] != '\x1b') return 0;
  if (++i == text.size()) return 1;
  if (text[i] != '[') return 0;
  if (++i == text.size()) return 1;
  if (digits() == 0) return 0;
  if (i == text.size()) return 1;
  if (text[i] != ';') return 0;
  std::size_t col_at = ++i;
  if (i == text.size()) return 1;
  if (digits() == 0) return 0;
  if (i == text.size()) return 1;
  if (text[i] != 'R' || i + 1 != text.size()) return 0;
  column = std::stoi(text.substr(col_at, i - col_at));
  return 2;
}

bool is_locale_variable(const char* name) {
  if (name == nullptr) return false;
  std::string n(name);
  return n == "LANG" || n == "LC_ALL" || n == "LC_CTYPE" || n == "CHARSET";
}

}  // namespace

TelnetLine::TelnetLine(platform::CallerLine& inner, Mode mode) : inner_(inner), mode_(mode) {
  telnet_ = telnet_init(kOptions, &TelnetLine::on_event, 0, this);
  if (telnet_ == nullptr) throw std::runtime_error("telnet: out of memory");
}

TelnetLine::TelnetLine(std::unique_ptr<platform::CallerLine> inner, Mode mode)
    : owned_(std::move(inner)), inner_(*owned_), mode_(mode) {
  telnet_ = telnet_init(kOptions, &TelnetLine::on_event, 0, this);
  if (telnet_ == nullptr) throw std::runtime_error("telnet: out of memory");
}

TelnetLine::~TelnetLine() {
  telnet_free(telnet_);
}

void TelnetLine::start() {
  if (started_) return;
  started_ = true;
  if (mode_ == Mode::Answer) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NEW_ENVIRON);
}

void TelnetLine::write(std::string_view bytes) {
  start();
  if (bytes.empty()) return;
  if (mode_ == Mode::Answer) {
    inner_.write(bytes);
  } else {
    telnet_send(telnet_, bytes.data(), bytes.size());
  }
}

int TelnetLine::read_byte(int timeout_ms) {
  start();
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // Past the deadline the wait is 0: protocol bytes already there are still taken,
  // up to a bound, so a flood of commands cannot hold the caller's read for ever.
  constexpr int kMaxProtocolBytes = 64 * 1024;
  for (int n = 0; data_.empty(); ++n) {
    if (timeout_ms >= 0 && n == kMaxProtocolBytes) return kTimeout;
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      wait = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    int b = inner_.read_byte(wait);
    if (b < 0) return b;
    char c = static_cast<char>(b);
    telnet_recv(telnet_, &c, 1);
  }
  unsigned char c = data_.front();
  data_.pop_front();
  return c;
}

void TelnetLine::probe_charset(int wait_ms) {
  // CR puts the cursor in column 1, so a UTF-8 terminal reports column 2.
  write("\r\xE2\x94\x80\x1b[6n");
  flush();
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  std::string kept;    // typed meanwhile: given back to read_byte
  std::string report;  // a cursor report begun
  int column = 0;
  while (!probed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    int b = read_byte(static_cast<int>(left.count()));
    if (b < 0) break;
    if (report.empty() && b != 0x1b) {
      kept.push_back(static_cast<char>(b));
      continue;
    }
    report.push_back(static_cast<char>(b));
    switch (cursor_report(report, column)) {
      case 0:
        kept += report;
        report.clear();
        break;
      case 2:
        probed_ = column == 2;
        break;
      default:
        break;
    }
  }
  kept += probed_ ? "" : report;
  data_.insert(data_.begin(), kept.begin(), kept.end());
  // Blanks over whatever the probe left on the line.
  write("\r        \r");
  flush();
}

void TelnetLine::on_event(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetLine*>(self)->handle(*event);
}

void TelnetLine::take_data(const char* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    auto c = static_cast<unsigned char>(buffer[i]);
    // A terminal sends Enter as CR LF or CR NUL: keep the CR only.
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    data_.push_back(c);
  }
}

void TelnetLine::handle(telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      take_data(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_SEND:
      inner_.write(std::string_view(ev.data.buffer, ev.data.size));
      break;
    case TELNET_EV_IAC:
      if (ev.iac.cmd == TELNET_EC) {
        after_cr_ = false;
        data_.push_back(8);
      }
      break;
    case TELNET_EV_WILL:
      // The peer agreed to tell: ask.
      if (ev.neg.telopt == TELNET_TELOPT_TTYPE) {
        telnet_ttype_send(telnet_);
      } else if (ev.neg.telopt == TELNET_TELOPT_NEW_ENVIRON) {
        // SEND VAR USERVAR: every well-known and every user variable.
        const char ask[] = {TELNET_ENVIRON_SEND, TELNET_ENVIRON_VAR, TELNET_ENVIRON_USERVAR};
        telnet_subnegotiation(telnet_, TELNET_TELOPT_NEW_ENVIRON, ask, sizeof ask);
      }
      break;
    case TELNET_EV_TTYPE:
      if (ev.ttype.cmd == TELNET_TTYPE_IS && ev.ttype.name != nullptr) {
        terminal_type_ = ev.ttype.name;
        if (names_utf8(ev.ttype.name)) utf8_ = true;
      }
      break;
    case TELNET_EV_ENVIRON:
      if (ev.environ.cmd == TELNET_ENVIRON_IS || ev.environ.cmd == TELNET_ENVIRON_INFO) {
        for (std::size_t i = 0; i < ev.environ.size; ++i) {
          const auto& v = ev.environ.values[i];
          if (is_locale_variable(v.var) && names_utf8(v.value)) utf8_ = true;
        }
      }
      break;
    default:
      // Other negotiation results, subnegotiations of options the door refused,
      // warnings and protocol errors: nothing for the caller's data.
      break;
  }
}

}  // namespace bv::host
