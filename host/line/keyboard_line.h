// The sysop's keyboard at the console as a caller's line (local play, a watched door).
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "host/line/line_editor.h"
#include "platform/console.h"
#include "platform/line.h"

namespace bv::host {

// The sysop's keyboard as a caller's line: the keys a caller could type come through
// as bytes, the sysop's own keys (F8, F9, F10, Esc, Up, Down) are queued for the
// session instead.
class KeyboardLine : public platform::CallerLine {
 public:
  // In local play the caller is at this keyboard: Esc is his (it stops a listing).
  KeyboardLine(platform::Console& terminal, std::deque<Key>& sysop, bool esc_is_callers)
      : terminal_(terminal), sysop_(sysop), esc_is_callers_(esc_is_callers) {}

  void write(std::string_view) override {}
  int read_byte(int timeout_ms) override;
  bool carrier() override { return !gone_; }
  void set_dtr(bool) override {}
  bool dtr() const override { return true; }
  void close() override {}
  bool is_open() const override { return true; }

  std::size_t keys = 0;  // keys handed on as the caller's

 private:
  platform::Console& terminal_;
  std::deque<Key>& sysop_;
  KeyDecoder decoder_;
  bool esc_is_callers_;
  bool gone_ = false;
};

}  // namespace bv::host
