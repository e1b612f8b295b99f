#include "bvsubs/data/market_files.h"

#include <algorithm>

namespace bv::data {

void MarketFiles::XDAT() {
  ch_.open(kOptions, kOptionFile, kOptionLength);
  RecordChannel& options = ch_[kOptions];
  options.get(1);
  s_.OPTIONS_COUNT = options.num(OP_TRADER);

  ch_.open(kStocks, kStockFile, kStockLength);
  RecordChannel& stocks = ch_[kStocks];
  stocks.get(1);
  s_.BASE_YEAR = stocks.num(ST_BASE_YEAR);
  s_.HDR_B = stocks.num(ST_LAST_UPDATE);
  s_.HDR_C = stocks.num(ST_LOW);
  s_.HIST_INDEX = stocks.num(ST_HIST_INDEX);
  s_.HDR_D = stocks.num(ST_BIAS);
  stocks.get(2);
  s_.HDR_E = stocks.num(ST_AUX);

  ch_.open(kOwners, kOwnerFile, kOwnerLength);
  RecordChannel& owners = ch_[kOwners];
  owners.get(1);
  s_.OWNERS_COUNT = owners.num(OW_TRADER);

  ch_.open(kTraders, kTraderFile, kTraderLength);
  RecordChannel& traders = ch_[kTraders];
  traders.get(1);
  s_.TRADERS_COUNT = traders.num(TR_COUNT);
}

void MarketFiles::GETREC() {
  RecordChannel& traders = ch_[kTraders];
  traders.get(1);
  s_.TRADERS_COUNT = traders.num(TR_COUNT);
  const float last = s_.TRADERS_COUNT;  // traders added during the scan are not seen
  for (s_.ISSUE_REC = 2.0f; s_.ISSUE_REC <= last; s_.ISSUE_REC = s_.ISSUE_REC + 1.0f) {
    traders.get(s_.ISSUE_REC);
    if (traders.text(TR_NAME) == s_.USER_FULLNAME) {
      s_.TRADER_REC = s_.ISSUE_REC;
      s_.FOUND_FLAG = 1.0f;
      return;
    }
  }
  s_.FOUND_FLAG = 0.0f;
}

float first_free_record(RecordChannel& channel, const Field& owner_field, float count, float from) {
  const float start = std::max(from, 2.0f);
  if (!(start <= count)) return 0.0f;
  const long first = static_cast<long>(std::min(start, 16777216.0f));
  if (static_cast<float>(first) == start && owner_field.record_length == channel.record_length()) {
    // The records are looked at where they lie, and only the free one is read.
    const long found = channel.scan(
        first, last_record(count), [&](const RecordBytes& r) { return r.num(owner_field) == 0.0f; },
        [](long) { return true; });
    return static_cast<float>(found);
  }
  // A start that is no whole record number, as the single-precision loop counts it,
  // up to 2^24, where such a loop stops counting.
  for (float n = start; n <= count && n < 16777216.0f; n = n + 1.0f) {
    channel.get(n);
    if (channel.num(owner_field) == 0.0f) return n;
  }
  return 0.0f;
}

}  // namespace bv::data
