// `brimvale serve`: a stand-alone telnet server for trying the door without a board;
// every connection is a caller, who logs in (host/session/server_login.h) and plays
// in a process of his own, as under a board.
#pragma once

#include <string>

namespace bv::host {

struct ServerOptions {
  std::string dir = ".";
  std::string bind = "127.0.0.1";
  int port = 2323;
  int nodes = 4;
  bool utf8 = false;
};

int run_server(const ServerOptions& options);

}  // namespace bv::host
