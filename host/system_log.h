// Writing a line to the system log from the host.
#pragma once

#include <cstdio>
#include <string>

#include "bvsubs/data/codec.h"
#include "bvsubs/library.h"

namespace bv::host {

// The longest event text a 72-character log line keeps whole behind its date.
inline constexpr std::size_t kLogTextWidth = 55;

// Logs text through SMSG, leaving OUT_TEXT as it was whether or not the log is on
// (SMSG keeps the text when the log is switched off, and a later print would show it).
// A log that has reached the most records its 2-byte count can number takes no more
// lines: the event is lost (and said on the sysop's console), never the caller's work.
inline void log_line(Library& lib, const std::string& text) {
  State& s = lib.state();
  std::string pending = s.OUT_TEXT;
  s.OUT_TEXT = text.substr(0, kLogTextWidth);
  try {
    lib.SMSG();
  } catch (const data::FieldError&) {
    std::fprintf(stderr, "brimvale: the system log is full; not logged: %s\n", s.OUT_TEXT.c_str());
  }
  s.OUT_TEXT = pending;
}

}  // namespace bv::host
