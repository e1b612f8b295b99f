// `brimvale bulletin`: the board's bulletins and market page written on demand.
#pragma once

#include <string>

#include "platform/machine.h"

namespace bv::host {

// `brimvale bulletin`: reads the machine's market under its lock and writes the three
// files into out (the market's folder when empty); prints where they went.
int run_bulletin_command(platform::Machine& machine, const std::string& out);

}  // namespace bv::host
