// The board's door information and the title screen that opens a session.
//
// SYS_FLD checks that the door information file is open on channel 2 as one
// 128-byte record; SYS_GET copies its 33 fields, raw and untrimmed, into their
// shared copies (binary fields stay binary for whoever converts them). WELC clears
// both screens, sends the title file to the console device and to the caller's line
// as it stands, and leaves OUT_TEXT = "] To Continue..." unprinted for the host.
//
// Promises: the library never copies a record the file does not hold: a file
// shorter than one record, or a channel that is not the door information record,
// is a DoorInfoError for the host. The caller's password is copied into
// SYS_PASSWORD and goes nowhere else, error messages included.
#pragma once

#include <stdexcept>

#include "bvsubs/data/channel.h"
#include "bvsubs/session/carrier.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/console.h"
#include "bvsubs/terminal/printer.h"
#include "platform/line.h"
#include "platform/screen.h"

namespace bv::session {

class DoorInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DoorInfo {
 public:
  // The title file is read through the channels' file system.
  DoorInfo(State& s, data::Channels& channels, platform::CallerLine* line,
           platform::LocalScreen& screen, CarrierWatch& carrier, terminal::Printer& printer,
           terminal::Console& console)
      : s_(s),
        channels_(channels),
        line_(line),
        screen_(screen),
        carrier_(carrier),
        printer_(printer),
        console_(console) {}

  void SYS_FLD();
  void SYS_GET();
  void WELC();

  // Whether the last WELC found its title file (for the host's log).
  bool title_found() const { return title_found_; }

 private:
  data::RecordChannel& door_channel() const;
  State& s_;
  data::Channels& channels_;
  platform::CallerLine* line_;
  platform::LocalScreen& screen_;
  CarrierWatch& carrier_;
  terminal::Printer& printer_;
  terminal::Console& console_;
  bool mapped_ = false;
  bool title_found_ = false;
};

}  // namespace bv::session
