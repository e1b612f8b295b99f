// The machine's services, one bundle: the market directory (where the market lock is
// taken) and its files, the clock, the random sources, the sysop's console where there
// is one, and the caller's line with its port registers and the local screen.
//
// The command that runs (host/cli/) builds the real services once, fills a Machine
// with them and hands it down; the session, the market access, the commands and the
// routines take their services from it and make none of their own. A layer
// that puts something in front of a service (a session's journaled files, its clock
// that keeps the sysop's screen up, its line that holds output back) hands on a copy
// with that one service replaced, so a test builds the same parts on fakes. The
// Machine owns nothing: its services outlive it.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/random.h"
#include "platform/screen.h"

namespace bv::platform {

struct Machine {
  std::string market_dir{};
  FileSystem* files = nullptr;  // the market directory's files
  Clock* clock = nullptr;
  RandomSource* random = nullptr;  // the routines' draws, which they reseed from the clock
  // The market's own draws (the daily update's price moves and news), seeded from the
  // system's entropy so that they follow from no clock reading.
  RandomSource* market_random = nullptr;
  Console* console = nullptr;  // the sysop's console: local play, a watched door
  CallerLine* line = nullptr;  // channel 3; none in local play
  Ports* ports = nullptr;
  LocalScreen* screen = nullptr;
};

}  // namespace bv::platform
