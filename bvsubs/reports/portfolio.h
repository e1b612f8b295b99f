// The portfolio listing: the current trader's stock holdings, one line each in
// record order, with the price of the day (its history slot HIST_INDEX)
// and the average price the position was opened at.
//
// PORT prints the heading, then the lines, and nothing for an empty portfolio: it
// tells the host through FOUND_FLAG (a line was listed) and LONG_FOUND (a listed
// holding is long). Holdings of 0 shares are skipped. It writes no file; the
// holdings and stock buffers, TRADE_QTY, SHARE_PRICE and REC_NO are left changed.
#pragma once

#include "bvsubs/data/channel.h"
#include "bvsubs/reports/pieces.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::reports {

class Portfolio {
 public:
  Portfolio(State& state, data::Channels& channels, terminal::Printer& printer)
      : s_(state), ch_(channels), out_(state, printer) {}

  void PORT();

 private:
  State& s_;
  data::Channels& ch_;
  Pieces out_;
};

}  // namespace bv::reports
