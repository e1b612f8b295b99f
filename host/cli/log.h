// `brimvale log`: the system log printed, a line each, read under the market lock.
#pragma once

#include "platform/machine.h"

namespace bv::host {

int run_log_command(platform::Machine& machine);

}  // namespace bv::host
