// Carrier watch and line release: DTRCHK ends the program when the caller's carrier
// is gone; PRGEXIT closes the caller's line, keeps DTR raised so the board keeps the
// call, and tells the sysop when the carrier was lost.
//
// Both go through the serial port's registers (MSR_PORT, bit 7 carrier detect;
// MCR_PORT, bit 0 DTR). Ending the program throws ProgramEnd for the host's top level.
#pragma once

#include "bvsubs/state.h"
#include "bvsubs/terminal/colour.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/screen.h"

namespace bv::session {

class CarrierWatch {
 public:
  CarrierWatch(State& s, platform::Ports& ports, platform::CallerLine* line,
               platform::LocalScreen& screen, terminal::Colour& colour)
      : s_(s), ports_(ports), line_(line), screen_(screen), colour_(colour) {}

  void DTRCHK();
  void PRGEXIT();

 private:
  unsigned port(float address) const;
  State& s_;
  platform::Ports& ports_;
  platform::CallerLine* line_;
  platform::LocalScreen& screen_;
  terminal::Colour& colour_;
};

}  // namespace bv::session
