// The sysop's console: the local screen shown on it, and its keyboard.
#pragma once

#include "platform/screen.h"

namespace bv::platform {

class Console {
 public:
  virtual ~Console() = default;
  virtual void present(const LocalScreen& screen) = 0;
  // The console no longer shows what was presented: the next present draws it all.
  virtual void redraw() {}
  // Waits up to timeout_ms for a byte of the keyboard: the byte, or -1 on time-out,
  // -2 when the console has gone.
  virtual int read_byte(int timeout_ms) = 0;
};

}  // namespace bv::platform
