// The 60-day price history of an issue is a ring of slots 1..60; the market header's
// history index (HIST_INDEX, ST_HIST_INDEX) names the slot that holds today's price.
#pragma once

#include "bvsubs/data/layout.h"

namespace bv::host {

// The slot of today's price: the history index when it names a slot, else the last
// slot (a damaged header, which the check reports, still gives every listing a day).
inline int today_slot(float hist_index) {
  return hist_index >= 1.0f && hist_index <= static_cast<float>(data::kHistorySlots)
             ? static_cast<int>(hist_index)
             : static_cast<int>(data::kHistorySlots);
}

// The slot of the day before slot (slot 1 follows slot 60).
inline int slot_before(int slot) {
  const int slots = static_cast<int>(data::kHistorySlots);
  return (slot + slots - 2) % slots + 1;
}

// The slot k days after slot, round the ring: k = 1 from today is the oldest day.
inline int slot_after(int slot, int k) {
  return (slot + k - 1) % static_cast<int>(data::kHistorySlots) + 1;
}

// The slot k days before slot (0 to 59), round the ring.
inline int slot_days_before(int slot, int k) {
  return slot_after(slot, static_cast<int>(data::kHistorySlots) - k);
}

}  // namespace bv::host
