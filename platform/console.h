// The sysop's console at the machine the door runs on.
#pragma once

#include "platform/screen.h"

namespace bv::platform {

// The sysop's console: the local screen shown, and the keyboard read a byte at a time.
class Console {
 public:
  virtual ~Console() = default;
  virtual void present(const LocalScreen& screen) = 0;
  // Waits up to timeout_ms for a byte of the keyboard: the byte, or -1 on time-out,
  // -2 when the console has gone.
  virtual int read_byte(int timeout_ms) = 0;
};

}  // namespace bv::platform
