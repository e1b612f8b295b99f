// `brimvale play`: the door played locally in this terminal, by the sysop or a trader
// named on the command line; a market is made first where there is none.
#pragma once

#include <string>

#include "platform/machine.h"

namespace bv::host {

int run_play_command(platform::Machine& machine, std::string name);

}  // namespace bv::host
