#include <cstdio>
#include <optional>
#include <string>

#include "bvsubs/data/layout.h"
#include "bvsubs/program_end.h"
#include "host/market/error_file.h"
#include "host/market/system_log.h"
#include "host/session/quietly.h"
#include "host/session/session.h"
#include "platform/memory.h"

namespace bv::host {

void Session::log_event(const std::string& text) {
  if (access_->is_open()) {
    log_line(*lib_, text);
    return;
  }
  unlogged_.push_back(text);
  if (begin_work()) commit_work();
}

void Session::write_unlogged() {
  if (!files_open_) return;
  for (const std::string& text : unlogged_) log_line(*lib_, text);
  unlogged_.clear();
}

// The session is over: the market is waited for once more, quietly and briefly, for
// what is still to be logged.
void Session::log_at_end() {
  if (!unlogged_.empty() && files_open_) {
    quietly([&] {
      if (begin_work(true, kLastLogWaitSeconds)) commit_work();
    });
  }
  for (const std::string& text : unlogged_) {
    std::fprintf(stderr, "brimvale: not logged: %s\n", text.c_str());
    quietly(
        [&] { append_error_line(opt_.market_dir, clock_, opt_.door.node, "not logged: " + text); });
  }
  unlogged_.clear();
}

void Session::reload_shared() {
  // Other nodes may have appended records or run the daily update since this node
  // last held the lock: the counts, today's history slot and the caller's own
  // record are read again before anything is booked on them.
  data::Channels& ch = lib_->channels();
  {
    const data::KeptBuffers kept(ch);  // the headers are read past the command's records
    ch[data::kOptions].get(1);
    s_.OPTIONS_COUNT = ch[data::kOptions].num(data::OP_TRADER);
    ch[data::kStocks].get(1);
    s_.HIST_INDEX = ch[data::kStocks].num(data::ST_HIST_INDEX);
    ch[data::kOwners].get(1);
    s_.OWNERS_COUNT = ch[data::kOwners].num(data::OW_TRADER);
    ch[data::kTraders].get(1);
    s_.TRADERS_COUNT = ch[data::kTraders].num(data::TR_COUNT);
  }
  if (s_.TRADER_REC >= 2.0f) ch[data::kTraders].get(s_.TRADER_REC);
}

void Session::leave_for_gone_caller() {
  if (held_) held_->drop();  // the line reports the caller's carrier again, for the watch
  lib_->DTRCHK();
  throw ProgramEnd{true};
}

bool Session::begin_work(bool quiet, std::optional<int> max_wait_seconds) {
  bool told = false;
  const int bound = max_wait_seconds.value_or(opt_.settings.lock_wait_seconds);
  // A wait the caller would hardly notice is not worth a line: with many nodes
  // trading, most pieces of work wait a few milliseconds for another's.
  constexpr double kTellAfterSeconds = 0.5;
  // A caller who hangs up while his work waits is seen at the next call of the wait
  // (at least every MarketLock::kReportSeconds). From then on the market is waited
  // for kLastLogWaitSeconds more at the most: the line he typed in full is carried
  // out if it comes by then, as it would have been had he stayed; otherwise the
  // session ends without it.
  std::optional<double> gone_at;
  const bool got = access_->open_within(bound, [&](double waited) {
    if (!quiet && held_ && (gone_at || !held_->caller_present())) {
      if (!gone_at) gone_at = waited;
      if (waited - *gone_at >= kLastLogWaitSeconds) leave_for_gone_caller();
      return;
    }
    if (quiet || told || waited < kTellAfterSeconds) return;
    told = true;
    say("Another node is trading; one moment please...", 3);
    if (held_) held_->send_kept();
    present();
  });
  if (!got) {
    std::string holder = access_->owner();
    unlogged_.push_back("Busy " + std::to_string(bound) +
                        " s: " + (holder.empty() ? std::string("another node") : holder) +
                        " held the market");
    return false;
  }
  if (held_) held_->hold();
  if (files_open_) reload_shared();
  write_unlogged();
  return true;
}

void Session::resume_work() {
  if (!work_owed_ || access_->is_open()) return;
  // The listing's pauses answered nothing but Enter, so no word of the caller's waits
  // behind it. Held too long by another node, the market is taken by his next line.
  if (begin_work()) work_owed_ = false;
}

// The work is committed and the lock given back before the caller hears of it; a
// failed commit leaves nothing in the files, and its output is never sent.
void Session::commit_work(bool idle) {
  try {
    access_->close();
  } catch (...) {
    if (held_) held_->drop();
    throw;
  }
  if (idle) platform::return_free_memory();
  if (held_) held_->let_out();
}

}  // namespace bv::host
