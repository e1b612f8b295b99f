// Running as a board's door, and as a stand-alone telnet server for trying the door
// without a board.
#pragma once

#include <string>

namespace bv::host {

struct DoorOptions {
  std::string dropfile;
  std::string dir = ".";
  std::string io;  // "stdio", "socket:FD", "tty:DEVICE"; empty: from the drop file
  bool local_display = false;
  bool utf8 = false;
};

int run_door(const DoorOptions& options);

struct ServerOptions {
  std::string dir = ".";
  std::string bind = "127.0.0.1";
  int port = 2323;
  int nodes = 4;
  bool utf8 = false;
};

int run_server(const ServerOptions& options);

}  // namespace bv::host
