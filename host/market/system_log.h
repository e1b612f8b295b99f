// Writing a line to the system log from the host, and reading its lines back.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/library.h"
#include "host/line/text.h"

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
  s.OUT_TEXT.assign(text, 0, kLogTextWidth);  // in the room OUT_TEXT has
  try {
    lib.SMSG();
  } catch (const data::FieldError&) {
    std::fprintf(stderr, "brimvale: the system log is full; not logged: %s\n", s.OUT_TEXT.c_str());
  }
  s.OUT_TEXT = pending;
}

// Each line of the open system log (records 2 to its count, no further than the file
// goes), its trailing blanks cut, in order.
template <typename Each>
void for_each_log_line(data::RecordChannel& log, Each each) {
  log.get(1);
  const long last = std::min(static_cast<long>(log.num(data::SM_COUNT)), log.records());
  for (long r = 2; r <= last; ++r) {
    log.get(static_cast<float>(r));
    each(trim_trailing_blanks(log.text(data::SM_TEXT)));
  }
}

}  // namespace bv::host
