#include "platform/ports.h"

namespace bv::platform {

namespace {
constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrDcd = 0x80;
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
}  // namespace

std::uint8_t LinePorts::in(unsigned address) {
  if (address == msr_) {
    std::uint8_t v = kMsrCts | kMsrDsr;
    if (line_ != nullptr && line_->carrier()) v |= kMsrDcd;
    return v;
  }
  if (address == mcr_) {
    std::uint8_t v = kMcrRts | kMcrOut2;
    if (line_ != nullptr && line_->dtr()) v |= kMcrDtr;
    return v;
  }
  return 0xFF;
}

void LinePorts::out(unsigned address, std::uint8_t value) {
  if (address == mcr_ && line_ != nullptr) line_->set_dtr((value & kMcrDtr) != 0);
}

}  // namespace bv::platform
