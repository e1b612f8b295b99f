// Keyboard input: the key decoder and the caller's line editor.
//
// KeyDecoder turns the bytes a terminal sends into keys. It is pure (no I/O, no
// clock) so it can be fed anything: the caller's line and the sysop's keyboard in
// local play both go through it. It knows the xterm and VT sequences: ESC [ A and
// ESC O A (Up), ESC [ B and ESC O B (Down), ESC [ 19 ~ (F8), ESC [ 20 ~ (F9),
// ESC [ 21 ~ (F10); every other ESC [ ... final, ESC O x, ESC [ [ x (the Linux console's
// F1 to F5) and ESC with one byte (Alt and a key) is one Other key, so no part of a
// sequence is ever taken as text. A lone ESC stays pending until the next byte or
// flush_timeout(). CR, LF, and CR LF / CR NUL as a pair, are one Enter; 8 and 127 are
// Backspace; other control bytes are Other; 32..126 and 128..255 (CP437) are Char.
//
// LineEditor reads one line from a caller's line, echoing through a callback (the
// host prints through the library, so both screens stay in step). It never echoes
// the Enter: the host ends the line as it likes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line.h"

namespace bv::host {

struct Key {
  enum class Type { Char, Enter, Backspace, Up, Down, F8, F9, F10, Esc, Other };
  Type type = Type::Other;
  unsigned char ch = 0;  // the byte, for Char (and for a lone control byte as Other)

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Takes one byte; may complete up to two keys (ESC then a control byte).
  void feed(unsigned char byte);
  // The oldest key decoded and not yet taken.
  std::optional<Key> next();
  // An escape sequence has begun and not yet ended.
  bool pending() const { return state_ != State::Ground; }
  // No byte came soon enough: a lone ESC is the Esc key, a cut-off sequence Other.
  void flush_timeout();

 private:
  enum class State { Ground, Esc, Csi, CsiLinux, Ss3 };
  void ground(unsigned char byte);
  void emit(Key::Type type, unsigned char ch = 0) { keys_.push_back(Key{type, ch}); }
  void end_csi(unsigned char final_byte);

  State state_ = State::Ground;
  std::string params_;  // parameter and intermediate bytes of an ESC [ sequence
  bool after_cr_ = false;
  std::deque<Key> keys_;
};

// Every key in bytes; with flush, a trailing lone ESC counts as Esc.
std::vector<Key> decode_keys(std::string_view bytes, bool flush = true);

class LineEditor {
 public:
  using Echo = std::function<void(std::string_view)>;
  // Called each time tick_ms pass without a byte from the caller, with the number of
  // such ticks in a row (1, 2, ...; any byte starts the count again). The host
  // checks its inactivity time-out and time limit here and throws to abort the read.
  using IdleTick = std::function<void(int idle_ticks)>;

  static constexpr int kDefaultTickMs = 1000;
  // How long a lone ESC waits for the rest of a sequence before it is the Esc key.
  static constexpr int kEscapeWaitMs = 100;

  LineEditor(platform::CallerLine& line, Echo echo) : line_(line), echo_(std::move(echo)) {}

  // Reads a line of at most max_len bytes: printable characters are echoed and kept,
  // Backspace erases one ("\b \b"), characters past the limit are dropped (with a bell
  // if ring_when_full is set), arrows, function keys, Esc and other control keys are
  // dropped (but see set_stop_keys). Ends at Enter with the text, or with std::nullopt when the
  // caller hangs up.
  std::optional<std::string> read_line(std::size_t max_len, const IdleTick& on_idle_tick = {},
                                       int tick_ms = kDefaultTickMs);
  // Waits for one key (nothing echoed); std::nullopt when the caller hangs up.
  std::optional<Key> read_key(const IdleTick& on_idle_tick = {}, int tick_ms = kDefaultTickMs);

  void set_ring_when_full(bool on) { ring_when_full_ = on; }
  // Whether the last line read had characters past its limit (dropped): for answers
  // that must be refused whole rather than taken cut.
  bool cut_short() const { return cut_short_; }
  // While set, a line that is still empty ends at once at one of these letters (either
  // case; echoed, and the line is that letter in upper case) or at Esc (the line is
  // "\x1b"): the one-key answers of a pause.
  void set_stop_keys(std::string letters) { stop_keys_ = std::move(letters); }

 private:
  bool is_stop_key(unsigned char c) const;
  void echo(std::string_view bytes) {
    if (echo_) echo_(bytes);
  }

  platform::CallerLine& line_;
  Echo echo_;
  KeyDecoder decoder_;  // kept across lines: an Enter's LF may come with the next read
  bool ring_when_full_ = false;
  bool cut_short_ = false;
  std::string stop_keys_;
};

}  // namespace bv::host
