// Writing a line to the system log from the host.
#pragma once

#include <string>

#include "bvsubs/library.h"

namespace bv::host {

// The longest event text a 72-character log line keeps whole behind its date.
inline constexpr std::size_t kLogTextWidth = 55;

// Logs text through SMSG, leaving OUT_TEXT as it was whether or not the log is on
// (SMSG keeps the text when the log is switched off, and a later print would show it).
inline void log_line(Library& lib, const std::string& text) {
  State& s = lib.state();
  std::string pending = s.OUT_TEXT;
  s.OUT_TEXT = text.substr(0, kLogTextWidth);
  lib.SMSG();
  s.OUT_TEXT = pending;
}

}  // namespace bv::host
