// The exchange report of one issue: its name, 60-day high and low, current price,
// shares outstanding and their market value, then every holder of a long or short
// position, of calls and of puts on it, one line each, in record order.
//
// XRPT expects the issue's record in the stock file's buffer and ISSUE_REC naming
// it. It writes no file. It leaves the holdings and option buffers on the last
// records scanned and the trader buffer on the last holder listed; FOUND_FLAG is
// set to 1 by every holder line and never cleared here. ISSUE_OUTSTANDING is left
// with the stored ST_OUTSTANDING; the report shows shares_outstanding() of it.
//
// Each file holds two sections (long and short positions, calls and puts), each read
// from its second record to its last in turn. The first section's scan notes the
// records the second will list; the second reads just those again, for as long as
// the file reads as it did for the first scan. A page break lets other nodes write
// (the listing's piece of work ends there): once the file may have changed, the
// second section reads on record by record from where it stands, as a scan of its
// own would, and so shows every record as it stands when its turn comes.
#pragma once

#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/reports/pieces.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"

namespace bv::reports {

// The shares outstanding an issue is shown with, from its ST_OUTSTANDING, which holds
// the traders' net position (longs less shorts): an issue sold short on balance has
// none outstanding, never a negative number of them.
inline float shares_outstanding(float stored) {
  return stored > 0.0f ? stored : 0.0f;
}

class ExchangeReport {
 public:
  ExchangeReport(State& state, data::Channels& channels, terminal::Printer& printer)
      : s_(state), ch_(channels), out_(state, printer) {}

  void XRPT();

 private:
  enum class Section { kLong, kShort, kCall, kPut };
  void quote();
  // Whether record r of the section's file is listed in it, for the issue whose key
  // (data::whole_key) is issue.
  static bool listed(Section section, const data::RecordBytes& r, int issue);
  // The two sections of one file: the long and short positions, or the calls and puts.
  void holders(Section first, Section second);
  // The holder line of record n, which the file's buffer holds; the section's header
  // first when it is its first line.
  void line(Section section, long n, bool& first);
  void holder_line(Section section, float trader, bool option);

  State& s_;
  data::Channels& ch_;
  Pieces out_;
  std::vector<long> noted_;  // the second section's records, found by the first's scan
};

}  // namespace bv::reports
