// Ending the program: the library unwinds with ProgramEnd and the host's top level
// catches it, closes every file and exits. Nothing of a pending text is sent.
#pragma once

namespace bv {

struct ProgramEnd {
  bool carrier_lost = false;
};

}  // namespace bv
