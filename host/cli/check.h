// `brimvale check`: the market check as the sysop runs it.
#pragma once

#include <string>

#include "platform/machine.h"

namespace bv::host {

// The check command: each problem of the market and of its settings file on a line of
// standard output, then
// "market in DIR: N problems" or "market in DIR: clean". 0 only when clean, else 1.
int run_check_command(platform::Machine& machine);
int run_check_command(const std::string& dir);

}  // namespace bv::host
