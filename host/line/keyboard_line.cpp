#include "host/line/keyboard_line.h"

namespace bv::host {

int KeyboardLine::read_byte(int timeout_ms) {
  for (;;) {
    if (auto key = decoder_.next()) {
      switch (key->type) {
        case Key::Type::Char:
          ++keys;
          return key->ch;
        case Key::Type::Enter:
          ++keys;
          return '\r';
        case Key::Type::Backspace:
          ++keys;
          return 8;
        case Key::Type::Other:
          continue;
        case Key::Type::Esc:
          if (!esc_is_callers_) {
            sysop_.push_back(*key);
            return kTimeout;
          }
          ++keys;
          return 0x1b;
        default:
          sysop_.push_back(*key);
          return kTimeout;
      }
    }
    int b = terminal_.read_byte(decoder_.pending() ? LineEditor::kEscapeWaitMs : timeout_ms);
    if (b == -2) {
      gone_ = true;
      return kHangup;
    }
    if (b < 0) {
      if (!decoder_.pending()) return kTimeout;
      decoder_.flush_timeout();
      continue;
    }
    decoder_.feed(static_cast<unsigned char>(b));
  }
}

}  // namespace bv::host
