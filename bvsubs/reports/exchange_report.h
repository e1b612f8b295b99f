// The exchange report of one issue: its name, 60-day high and low, current price,
// shares outstanding and their market value, then every holder of a long or short
// position, of calls and of puts on it, one line each, in record order.
//
// XRPT expects the record in the stock file's buffer and ISSUE_REC naming
// it. It writes no file. It leaves the holdings and option buffers on the last
// records scanned and the trader buffer on the last holder listed; FOUND_FLAG is
// set to 1 by every holder line and never cleared here.
#pragma once

#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/reports/pieces.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::reports {

class ExchangeReport {
 public:
  ExchangeReport(State& state, data::Channels& channels, terminal::Printer& printer)
      : s_(state), ch_(channels), out_(state, printer) {}

  void XRPT();

 private:
  enum class Section { kLong, kShort, kCall, kPut };
  void quote();
  void holders(Section section);
  void holder_line(Section section, float trader, bool option);

  State& s_;
  data::Channels& ch_;
  Pieces out_;
};

}  // namespace bv::reports
