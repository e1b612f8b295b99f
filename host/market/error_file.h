// The error log of the market folder, brimvale.err: what the sysop must hear of when
// the door could not say it anywhere else (a door that cannot start, an event of a
// session that could not reach the system log), a line each with the date, the time
// and the node.
#pragma once

#include <string>

#include "platform/clock.h"

namespace bv::host {

inline constexpr const char* kErrorFileName = "brimvale.err";

// Appends one line to brimvale.err of the market folder dir; nothing when dir is not
// a folder or the line cannot be written (the caller has said it on standard error).
void append_error_line(const std::string& dir, platform::Clock& clock, int node,
                       const std::string& text);

}  // namespace bv::host
