#include "bvsubs/library.h"

#include <stdexcept>

namespace bv {

namespace {
platform::LocalScreen& need(platform::LocalScreen* p) {
  if (p == nullptr) throw std::invalid_argument("the library needs a local screen");
  return *p;
}
template <typename T>
T& need(T* p, const char* what) {
  if (p == nullptr) throw std::invalid_argument(std::string("the library needs ") + what);
  return *p;
}
}  // namespace

Library::Library(State& s, const platform::Machine& p, session::Credits credits)
    : s_(s),
      channels_(need(p.files, "a file system")),
      colour_(s, need(p.screen)),
      carrier_(s, need(p.ports, "port registers"), p.line, *p.screen, colour_),
      status_clock_(s, *p.screen, need(p.clock, "a clock"), colour_),
      printer_(s, p.line, *p.screen, colour_, status_clock_, carrier_),
      console_(s, *p.screen, *p.clock, colour_, printer_),
      random_(s, *p.clock, need(p.random, "a random source")),
      menu_(s, printer_, random_),
      door_info_(s, channels_, p.line, *p.screen, carrier_, printer_, console_),
      leaving_(s, printer_, console_, carrier_, *p.clock, std::move(credits)),
      files_(s, channels_),
      calendar_(s, *p.clock),
      news_(s, random_),
      option_value_(s),
      stock_trades_(s, channels_, printer_),
      option_trades_(s, channels_, printer_),
      account_(s, channels_, printer_, calendar_, option_value_),
      exchange_report_(s, channels_, printer_),
      portfolio_(s, channels_, printer_),
      option_boards_(s, printer_, calendar_, option_value_),
      messages_(s, channels_, printer_, *p.clock) {}

void Library::INIT() {
  s_.PROG_VERSION = "BR2.0";
  s_.PROG_TITLE = "Brimvale Rally";
}

}  // namespace bv
