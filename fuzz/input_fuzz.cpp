// Fuzzes everything that reads what a caller or a sysop typed: the key decoder, the
// line editor over a caller's line, the telnet layer over a socket line, and the
// settings file.
//
// The first input byte also picks the line editor's limit and whether the line
// pauses after each ESC (so lone ESCs time out mid-stream); the whole input is fed.
// Promises checked:
// - keys: fed byte by byte they are those of decode_keys; at most two per byte; no
//   sequence pending after a time-out; without ESC the Char keys are exactly the
//   printable bytes; a Char key is never a control byte.
// - line editor: a line never exceeds its limit nor holds a control byte; the echo is
//   only the line's characters, "\b \b" and the bell.
// - telnet: without IAC bytes the data read is the input with CR LF and CR NUL as CR;
//   what the door writes goes out with 0xFF doubled and nothing else changed.
// - settings: a SettingsError, or values within their documented limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_line.h"
#include "host/board/settings.h"
#include "host/line/line_editor.h"
#include "host/line/telnet.h"

namespace {

using bv::host::Key;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

bool printable(unsigned char c) {
  return c >= 32 && c != 127;
}

void keys(std::string_view bytes) {
  bv::host::KeyDecoder d;
  std::vector<Key> got;
  for (char c : bytes) {
    d.feed(static_cast<unsigned char>(c));
    int n = 0;
    while (auto k = d.next()) {
      got.push_back(*k);
      ++n;
    }
    require(n <= 2, "at most two keys a byte");
  }
  d.flush_timeout();
  require(!d.pending(), "nothing pending after a time-out");
  while (auto k = d.next()) got.push_back(*k);
  require(got == bv::host::decode_keys(bytes), "fed byte by byte as decode_keys");

  std::string chars;
  for (const Key& k : got) {
    if (k.type != Key::Type::Char) continue;
    require(printable(k.ch), "a Char key is printable");
    chars += static_cast<char>(k.ch);
  }
  if (bytes.find('\x1b') == std::string_view::npos) {
    std::string expected;
    for (char c : bytes)
      if (printable(static_cast<unsigned char>(c))) expected += c;
    require(chars == expected, "without ESC every printable byte is a Char key");
  }
}

// A caller's line that plays the input, optionally pausing after each ESC, then is
// silent for a while and hangs up.
class ScriptedLine : public bv::platform::CallerLine {
 public:
  ScriptedLine(std::string_view bytes, bool pause_after_esc)
      : input_(bytes.begin(), bytes.end()), pause_after_esc_(pause_after_esc) {}
  void write(std::string_view) override {}
  int read_byte(int) override {
    if (pausing_) {
      pausing_ = false;
      return kTimeout;
    }
    if (input_.empty()) return silent_reads_-- > 0 ? kTimeout : kHangup;
    auto c = static_cast<unsigned char>(input_.front());
    input_.pop_front();
    pausing_ = pause_after_esc_ && c == 0x1b;
    return c;
  }
  bool carrier() override { return true; }
  void set_dtr(bool) override {}
  bool dtr() const override { return true; }
  void close() override {}
  bool is_open() const override { return true; }

 private:
  std::deque<char> input_;
  bool pause_after_esc_;
  bool pausing_ = false;
  int silent_reads_ = 3;
};

struct IdleAbort {};

// Reads lines (and now and then one key) until the line hangs up or goes idle.
void edit_lines(bv::platform::CallerLine& line, std::size_t max_len) {
  std::string echoed;
  bv::host::LineEditor editor(line, [&](std::string_view s) { echoed += s; });
  editor.set_ring_when_full(max_len % 2 == 0);
  auto on_idle = [](int ticks) {
    if (ticks >= 2) throw IdleAbort{};
  };
  try {
    for (int n = 0;; ++n) {
      if (n % 5 == 4) {
        if (!editor.read_key(on_idle, 0)) break;
        continue;
      }
      echoed.clear();
      std::optional<std::string> text = editor.read_line(max_len, on_idle, 0);
      if (!text) break;
      require(text->size() <= max_len, "a line keeps its limit");
      for (char c : *text) require(printable(static_cast<unsigned char>(c)), "a line is text");
      for (std::size_t i = 0; i < echoed.size(); ++i) {
        if (echoed.compare(i, 3, "\b \b") == 0) {
          i += 2;
          continue;
        }
        auto c = static_cast<unsigned char>(echoed[i]);
        require(printable(c) || c == '\a', "the echo is text, erasures and bells");
      }
    }
  } catch (const IdleAbort&) {
    // The host's way of ending a read that waits too long.
  }
}

std::string collapse_enter(std::string_view bytes) {
  std::string out;
  bool after_cr = false;
  for (char c : bytes) {
    if (after_cr && (c == '\n' || c == '\0')) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    out += c;
  }
  return out;
}

void telnet(std::string_view bytes) {
  bv::testing::FakeLine inner;
  inner.feed(std::string(bytes));
  bv::host::TelnetLine line(inner);
  std::string data;
  for (int b; (b = line.read_byte(0)) >= 0;) data += static_cast<char>(b);
  if (bytes.find('\xff') == std::string_view::npos)
    require(data == collapse_enter(bytes), "without IAC the data is the input");
  (void)line.terminal_type();
  (void)line.peer_wants_utf8();

  inner.take();
  line.write(bytes);
  std::string doubled;
  for (char c : bytes) {
    doubled += c;
    if (c == '\xff') doubled += c;
  }
  require(inner.take() == doubled, "output has IAC doubled and nothing else changed");

  // The same bytes typed at the line editor through the telnet layer.
  bv::testing::FakeLine inner2;
  inner2.feed(std::string(bytes));
  bv::host::TelnetLine line2(inner2);
  edit_lines(line2, 20);
}

void settings(std::string_view bytes) {
  try {
    bv::host::Settings s = bv::host::parse_settings(std::string(bytes), "fuzz");
    for (const std::string* t :
         {&s.bbs_name, &s.title_file, &s.sysop_name, &s.author, &s.phone1, &s.phone2}) {
      require(t->size() <= 80, "a text is at most 80 bytes");
      for (char c : *t) require(printable(static_cast<unsigned char>(c)), "a text has no control");
    }
    require(!s.title_file.empty(), "a title file");
    require(s.local_minutes >= 1 && s.local_minutes <= 1440, "local minutes 1..1440");
    require(s.server_minutes >= 1 && s.server_minutes <= 1440, "server minutes 1..1440");
    require(s.idle_minutes >= 1 && s.idle_minutes <= 120, "idle minutes 1..120");
    require(s.msr_port >= 0 && s.msr_port <= 0xFFFF && s.mcr_port >= 0 && s.mcr_port <= 0xFFFF,
            "port addresses 0..0xFFFF");
  } catch (const bv::host::SettingsError&) {
    // A refusal naming the line is the documented outcome for a bad file.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  unsigned char mode = size > 0 ? data[0] : 0;
  keys(bytes);
  ScriptedLine line(bytes, (mode & 0x80) != 0);
  edit_lines(line, 1 + mode % 80);
  telnet(bytes);
  settings(bytes);
  return 0;
}
