#include "bvsubs/session/carrier.h"

#include <cmath>

#include "bvsubs/program_end.h"

namespace bv::session {

unsigned CarrierWatch::port(float address) const {
  if (!(address >= 0.0f && address <= 65535.0f)) return 0xFFFF;
  return static_cast<unsigned>(std::lround(address));
}

void CarrierWatch::DTRCHK() {
  if (ports_.in(port(s_.MSR_PORT)) < 127) {
    PRGEXIT();
    throw ProgramEnd{true};
  }
}

void CarrierWatch::PRGEXIT() {
  if (line_ != nullptr && line_->is_open()) line_->close();
  unsigned mcr = port(s_.MCR_PORT);
  ports_.out(mcr, static_cast<std::uint8_t>(ports_.in(mcr) | 1));
  if (ports_.in(port(s_.MSR_PORT)) < 127 && s_.LOCAL_MODE == 0.0f) {
    s_.COLOR_NO = 4;
    colour_.COL_SET();
    screen_.print("", true);
    screen_.print("Carrier Lost...... Returning to " + s_.BBS_NAME, true);
  }
  colour_.COL_SET();
}

}  // namespace bv::session
