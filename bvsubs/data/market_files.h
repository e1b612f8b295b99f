// Opening the market files and finding the caller among the traders.
//
// XDAT opens the four market files on their channels for the rest of the session
// (a missing file is created empty) and loads the header values: OPTIONS_COUNT,
// BASE_YEAR, HDR_B, HDR_C, HIST_INDEX, HDR_D, HDR_E, OWNERS_COUNT, TRADERS_COUNT.
// It leaves the option, holdings and trader buffers on record 1 and the issue buffer
// on record 2. GETREC reloads TRADERS_COUNT and finds USER_FULLNAME among trader
// records 2..count, compared with all 25 characters of TR_NAME (case and trailing
// spaces count); the first match wins. ISSUE_REC is its record counter.
#pragma once

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/state.h"

namespace bv::data {

class MarketFiles {
 public:
  MarketFiles(State& state, Channels& channels) : s_(state), ch_(channels) {}

  void XDAT();
  void GETREC();

 private:
  State& s_;
  Channels& ch_;
};

// The free record a new entry of a counted file (holdings, options, broker
// messages) takes: the first of records 2..count whose owner field is 0, or 0 when
// none is free. The scan reads through the channel's buffer, which is left holding
// the free record found (or the last record read); a caller sets every field of the
// entry before writing it.
//
// When 0 comes back the entry goes to record count + 1 and the caller raises the
// header count itself, because the callers differ in order: holdings and options
// write the new count (read record 1, set the count field, write record 1) before
// the entry, broker messages write the entry first.
// A caller that knows records 2..from - 1 to be in use may start the search at from.
float first_free_record(RecordChannel& channel, const Field& owner_field, float count,
                        float from = 2.0f);

}  // namespace bv::data
