#pragma once
// What the passes over a whole market file share: the daily update, the settlement of
// expired options and the valuation of every trader.

#include <algorithm>
#include <string>

#include "bvsubs/data/layout.h"
#include "bvsubs/library.h"

namespace bv::host {

// The count field of a counted file's header record; never below 1.
inline float header_count(data::RecordChannel& c, const data::Field& count) {
  c.get(1);
  return std::max(1.0f, c.num(count));
}

// The shared fields a caller of these routines keeps: put back however they end.
class Keep {
 public:
  explicit Keep(State& s)
      : s_(s),
        trader_(s.TRADER_REC),
        issue_(s.ISSUE_REC),
        qty_(s.TRADE_QTY),
        price_(s.SHARE_PRICE),
        text_(s.OUT_TEXT) {}
  ~Keep() {
    s_.TRADER_REC = trader_;
    s_.ISSUE_REC = issue_;
    s_.TRADE_QTY = qty_;
    s_.SHARE_PRICE = price_;
    s_.OUT_TEXT = text_;
  }
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;

 private:
  State& s_;
  float trader_, issue_, qty_, price_;
  std::string text_;
};

// ODAY for the expiry months of a whole file of positions. The calendar reads the
// clock's date at every call, and the positions of one scan are valued on one day:
// each month is worked out once and its results (DAYS_LEFT, RND_LIMIT, all that
// ODAY sets) are set again for every later position of that month.
class ExpiryDays {
 public:
  explicit ExpiryDays(Library& lib) : lib_(lib) {}

  // As lib.ODAY() for s.EXPIRY_MONTH.
  void oday() {
    State& s = lib_.state();
    const float month = s.EXPIRY_MONTH;
    const bool listed =
        month >= 1.0f && month <= 12.0f && static_cast<float>(static_cast<int>(month)) == month;
    if (!listed) {
      lib_.ODAY();  // a stray month number: as it comes
      return;
    }
    Known& k = known_[static_cast<std::size_t>(month)];
    if (!k.set) {
      lib_.ODAY();
      k = {true, s.DAYS_LEFT, s.RND_LIMIT};
      return;
    }
    s.DAYS_LEFT = k.days_left;
    s.RND_LIMIT = k.year;
  }

  // For a scan that sets the shared fields only for the positions it takes: the
  // DAYS_LEFT oday() gives listed month (1 to 12), worked out by oday() the first
  // time (which sets the fields) and looked up after; put(month) sets EXPIRY_MONTH
  // and all that oday() sets, as oday() leaves them for that month.
  float days_left(int month) {
    Known& k = known_[static_cast<std::size_t>(month)];
    if (!k.set) {
      lib_.state().EXPIRY_MONTH = static_cast<float>(month);
      oday();
    }
    return k.days_left;
  }
  void put(int month) {
    State& s = lib_.state();
    const Known& k = known_[static_cast<std::size_t>(month)];
    s.EXPIRY_MONTH = static_cast<float>(month);
    s.DAYS_LEFT = k.days_left;
    s.RND_LIMIT = k.year;
  }

 private:
  struct Known {
    bool set = false;
    float days_left = 0, year = 0;
  };
  Library& lib_;
  Known known_[13];
};

}  // namespace bv::host
