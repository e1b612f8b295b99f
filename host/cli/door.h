// `brimvale door`: running as a board's door for the caller its drop file describes.
#pragma once

#include <string>

#include "host/board/dropfile.h"
#include "host/market/error_file.h"

namespace bv::host {

struct DoorOptions {
  std::string dropfile;
  std::string dir = ".";
  std::string io;  // "stdio", "socket:FD", "tty:DEVICE"; empty: from the drop file
  bool local_display = false;
  bool utf8 = false;
};

// Runs the door. One that cannot start (the drop file, the settings, the caller's
// line or the market cannot be used) tells the caller in one plain line, writes the
// reason to standard error and to brimvale.err in the market folder, and returns 1.
int run_door(const DoorOptions& options);

// The caller's line a drop file describes: "socket:FD" for DOOR32.SYS type 2 with a
// handle of 0 or more, and for any other type whose handle is an open socket; else
// "stdio".
std::string door_line(const DropInfo& door);

}  // namespace bv::host
