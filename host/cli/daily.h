// The daily update as the sysop runs it from the command line or a scheduler.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/random.h"

namespace bv::host {

// `brimvale daily`: the update on the market in dir, on a library of its own with no
// caller; prints a one-line summary to stdout and returns 0, or on a clock fault says
// so on stderr and returns 1. When the settings name BULLETIN_DIR, the bulletins are
// written there after the update (host/market/bulletin.h); should that fail, the update
// stands and the status is 1. The update draws from the machine's random source.
int run_daily_command(platform::Machine& machine);
// The same on the files of dir.
int run_daily_command(const std::string& dir, platform::Clock& clock,
                      platform::RandomSource& random);

}  // namespace bv::host
