// Port registers of the caller's serial port, read and written a byte at a time.
//
// The machine has no port I/O a door could use, so the two registers the library
// touches are served from the caller's line: the modem status register reports the
// line's carrier in bit 7 (with CTS and DSR set as a connected modem shows them) and
// the modem control register's bit 0 drives the line's DTR (RTS and OUT2 read as set).
// Every other address reads 0xFF, as an absent device does, and ignores writes.
#pragma once

#include <cstdint>

#include "platform/line.h"

namespace bv::platform {

class Ports {
 public:
  virtual ~Ports() = default;
  virtual std::uint8_t in(unsigned address) = 0;
  virtual void out(unsigned address, std::uint8_t value) = 0;
};

class LinePorts : public Ports {
 public:
  // The default addresses are those of the first serial port.
  static constexpr unsigned kCom1Msr = 0x3FE;
  static constexpr unsigned kCom1Mcr = 0x3FC;

  LinePorts(CallerLine* line, unsigned msr_address = kCom1Msr, unsigned mcr_address = kCom1Mcr)
      : line_(line), msr_(msr_address), mcr_(mcr_address) {}
  void set_line(CallerLine* line) { line_ = line; }

  std::uint8_t in(unsigned address) override;
  void out(unsigned address, std::uint8_t value) override;

 private:
  CallerLine* line_;
  unsigned msr_;
  unsigned mcr_;
};

}  // namespace bv::platform
