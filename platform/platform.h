// What the library is given of the machine: one bundle the host builds in main and
// hands to the library; no routine reaches for a default of its own.
#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/random.h"
#include "platform/screen.h"

namespace bv::platform {

struct Platform {
  CallerLine* line = nullptr;  // channel 3; none in a local session
  Ports* ports = nullptr;
  LocalScreen* screen = nullptr;
  Clock* clock = nullptr;
  RandomSource* random = nullptr;
  FileSystem* files = nullptr;
};

}  // namespace bv::platform
