#include "host/line/line_editor.h"

#include <cctype>

namespace bv::host {
namespace {

constexpr unsigned char kEsc = 0x1b;
// Longest parameter run kept from an ESC [ sequence; longer ones are still
// swallowed whole, and decode as Other.
constexpr std::size_t kMaxParams = 16;

bool is_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7e;
}
bool is_param(unsigned char b) {
  return b >= 0x20 && b <= 0x3f;
}

}  // namespace

void KeyDecoder::ground(unsigned char b) {
  if (after_cr_ && (b == '\n' || b == '\0')) {
    after_cr_ = false;
    return;
  }
  after_cr_ = false;
  if (b == kEsc) {
    state_ = State::Esc;
  } else if (b == '\r') {
    emit(Key::Type::Enter);
    after_cr_ = true;
  } else if (b == '\n') {
    emit(Key::Type::Enter);
  } else if (b == 8 || b == 127) {
    emit(Key::Type::Backspace);
  } else if (b < 32) {
    emit(Key::Type::Other, b);
  } else {
    emit(Key::Type::Char, b);
  }
}

void KeyDecoder::end_csi(unsigned char f) {
  Key::Type t = Key::Type::Other;
  if (params_.empty()) {
    if (f == 'A') t = Key::Type::Up;
    if (f == 'B') t = Key::Type::Down;
  } else if (f == '~') {
    if (params_ == "19") t = Key::Type::F8;
    if (params_ == "20") t = Key::Type::F9;
    if (params_ == "21") t = Key::Type::F10;
  }
  emit(t);
}

void KeyDecoder::feed(unsigned char b) {
  switch (state_) {
    case State::Ground:
      ground(b);
      return;
    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (b == 'O') {
        state_ = State::Ss3;
        params_.clear();
      } else if (b == kEsc) {
        emit(Key::Type::Esc);  // and the second ESC begins anew
      } else if (b < 32 || b == 127) {
        // Esc pressed, then a control key such as Enter before the wait ran out.
        emit(Key::Type::Esc);
        state_ = State::Ground;
        ground(b);
      } else {
        emit(Key::Type::Other);  // Alt and a key
        state_ = State::Ground;
      }
      return;
    case State::Csi:
    case State::Ss3:
      if (state_ == State::Csi && params_.empty() && b == '[') {
        state_ = State::CsiLinux;
      } else if (is_param(b)) {
        // Keep a marker for a run too long to be any key we know.
        if (params_.size() < kMaxParams)
          params_ += static_cast<char>(b);
        else
          params_ = std::string(kMaxParams, '!');
      } else if (is_final(b)) {
        if (state_ == State::Csi) {
          end_csi(b);
        } else if (params_.empty() && b == 'A') {
          emit(Key::Type::Up);
        } else if (params_.empty() && b == 'B') {
          emit(Key::Type::Down);
        } else {
          emit(Key::Type::Other);
        }
        state_ = State::Ground;
      } else {
        // Not part of a sequence: the sequence was cut off; the byte counts on its own.
        emit(Key::Type::Other);
        state_ = State::Ground;
        ground(b);
      }
      return;
    case State::CsiLinux:
      emit(Key::Type::Other);
      state_ = State::Ground;
      if (!is_final(b)) ground(b);
      return;
  }
}

std::optional<Key> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::flush_timeout() {
  if (state_ == State::Esc) {
    emit(Key::Type::Esc);
  } else if (state_ != State::Ground) {
    emit(Key::Type::Other);
  }
  state_ = State::Ground;
}

std::vector<Key> decode_keys(std::string_view bytes, bool flush) {
  KeyDecoder d;
  for (char c : bytes) d.feed(static_cast<unsigned char>(c));
  if (flush) d.flush_timeout();
  std::vector<Key> keys;
  while (auto k = d.next()) keys.push_back(*k);
  return keys;
}

std::optional<Key> LineEditor::read_key(const IdleTick& on_idle_tick, int tick_ms) {
  int idle_ticks = 0;
  for (;;) {
    if (auto k = decoder_.next()) return k;
    bool escape = decoder_.pending();
    int b = line_.read_byte(escape ? kEscapeWaitMs : tick_ms);
    if (b == platform::CallerLine::kHangup) return std::nullopt;
    if (b == platform::CallerLine::kTimeout) {
      if (!line_.carrier()) return std::nullopt;
      if (escape) {
        decoder_.flush_timeout();
      } else {
        ++idle_ticks;
        if (on_idle_tick) on_idle_tick(idle_ticks);
      }
      continue;
    }
    idle_ticks = 0;
    decoder_.feed(static_cast<unsigned char>(b));
  }
}

bool LineEditor::is_stop_key(unsigned char c) const {
  const int up = std::toupper(c);
  return c < 128 && up != 0 && stop_keys_.find(static_cast<char>(up)) != std::string::npos;
}

std::optional<std::string> LineEditor::read_line(std::size_t max_len, const IdleTick& on_idle_tick,
                                                 int tick_ms) {
  std::string text;
  cut_short_ = false;
  for (;;) {
    auto key = read_key(on_idle_tick, tick_ms);
    if (!key) return std::nullopt;
    switch (key->type) {
      case Key::Type::Enter:
        return text;
      case Key::Type::Char:
        if (text.empty() && is_stop_key(key->ch)) {
          text = static_cast<char>(std::toupper(key->ch));
          echo(text);
          return text;
        }
        if (text.size() < max_len) {
          text += static_cast<char>(key->ch);
          echo(std::string_view(text).substr(text.size() - 1));
        } else {
          cut_short_ = true;
          if (ring_when_full_) echo("\a");
        }
        break;
      case Key::Type::Backspace:
        if (!text.empty()) {
          text.pop_back();
          echo("\b \b");
        }
        break;
      case Key::Type::Esc:
        if (text.empty() && !stop_keys_.empty()) return std::string("\x1b");
        break;
      default:
        break;  // arrows, function keys, Esc and control keys are not text
    }
  }
}

}  // namespace bv::host
