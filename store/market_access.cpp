#include "store/market_access.h"

#include <cstdio>

#include "platform/files.h"

namespace bv::store {

MarketAccess::MarketAccess(platform::Machine& machine) : MarketAccess(machine, *machine.clock) {}

MarketAccess::MarketAccess(platform::Machine& machine, platform::Clock& clock)
    : plain_(*machine.files),
      files_(std::make_unique<JournaledFiles>(plain_)),
      lock_(std::make_unique<MarketLock>(machine.market_dir, clock)) {
  watch_journal();
}

// A transaction moves the stamp on before its journal is first written, be it at a
// spill of held records in the middle of the work or at the commit: a node killed
// anywhere after that leaves a stamp no other node has seen, so they all look for
// its journal by name. (A transaction outside the lock has no stamp to move.)
void MarketAccess::watch_journal() {
  files_->before_journal([this] {
    if (moved_ || !lock_->held()) return;
    seen_ = lock_->advance_stamp();
    moved_ = true;
  });
}

MarketAccess::~MarketAccess() {
  if (open_) abandon();
}

// The lock, with a dead node's work rolled back: a rollback rewrites files, so it
// moves the stamp on (and drops this process's caches) like any other change.
void MarketAccess::take_lock(const std::function<void()>& on_wait, bool look) {
  lock_->lock(on_wait);
  after_take(look);
}

void MarketAccess::after_take(bool look) {
  try {
    // A look searches for the journal in any letter case. A piece of work after the
    // first leaves it to begin(), which looks under the name every node writes.
    const bool undone = (look || !looked_) && JournaledFiles::recover(plain_);
    looked_ = true;
    if (undone) {
      lock_->advance_stamp();
      seen_.reset();
    }
    const std::uint64_t now = lock_->stamp();
    if (seen_ != now) files_->invalidate_caches();
    seen_ = now;
  } catch (...) {
    seen_.reset();
    lock_->unlock();
    throw;
  }
}

// Moves the stamp on when the files may have changed, then releases the lock. Should
// that fail, this process trusts its caches no more.
void MarketAccess::let_go(bool changed) {
  try {
    if (changed) seen_ = lock_->advance_stamp();
  } catch (...) {
    seen_.reset();
    lock_->unlock();
    throw;
  }
  lock_->unlock();
}

// The stamp moves on as the lock is taken, before anything is written outside a
// transaction: a job killed halfway leaves the other nodes looking afresh. What it
// does meanwhile may not go through these files at all, so this process trusts no
// cache of its own after it either.
void MarketAccess::hold(const std::function<void()>& on_wait) {
  take_lock(on_wait, true);
  seen_.reset();
  cold_at_.reset();
  try {
    lock_->advance_stamp();
  } catch (...) {
    lock_->unlock();
    throw;
  }
  files_->invalidate_caches();
}

void MarketAccess::release() {
  if (!lock_->held()) return;
  seen_.reset();
  cold_at_.reset();
  lock_->unlock();
}

void MarketAccess::open(const std::function<void()>& on_wait) {
  if (open_) return;
  take_lock(on_wait, false);
  begin();
}

bool MarketAccess::open_within(double max_wait, const std::function<void(double)>& on_wait) {
  if (open_) return true;
  if (!lock_->lock_within(max_wait, on_wait)) return false;
  after_take(false);
  begin();
  return true;
}

// The journal is looked at anew unless this process found it cold at the stamp that
// stands now: then no node has written one since (see watch_journal()).
void MarketAccess::begin() {
  moved_ = false;
  try {
    const bool unchanged = cold_at_ && *cold_at_ == lock_->stamp();
    cold_at_.reset();
    if (files_->begin(unchanged)) {
      // A dead node's journal, rolled back now: the files have changed under the
      // count the lock was taken at.
      seen_ = lock_->advance_stamp();
    }
    cold_at_ = lock_->stamp();
  } catch (...) {
    let_go(true);
    throw;
  }
  open_ = true;
}

void MarketAccess::close() {
  if (!open_) return;
  open_ = false;
  // The stamp moves on before the commit writes the data files (unless a spill moved
  // it already): a node killed after its commit point but before it let go would
  // otherwise leave the stamp where the other nodes last saw it, and they would trust
  // caches that miss its work.
  const bool changed = files_->changed();
  const std::optional<std::uint64_t> cold = cold_at_;
  cold_at_.reset();
  try {
    if (changed && !moved_) {
      seen_ = lock_->advance_stamp();
      moved_ = true;
    }
  } catch (...) {
    seen_.reset();
    try {
      files_->rollback();
    } catch (...) {
    }
    lock_->unlock();
    throw;
  }
  try {
    files_->commit();
  } catch (...) {
    if (!files_->in_transaction()) {
      // Past the commit: the work stands, only a long journal could not be cut back
      // (the next transaction writes over it all the same).
      try {
        throw;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "brimvale: %s\n", e.what());
      } catch (...) {
      }
      seen_.reset();
      let_go(true);
      return;
    }
    // The transaction may be half on disk: it is undone while the lock is still
    // held, and whoever comes next must look afresh. A rollback that cannot finish
    // leaves the journal to the next node's recovery.
    seen_.reset();
    try {
      files_->rollback();
    } catch (...) {
    }
    let_go(true);
    throw;
  }
  // The journal is cold again (the commit's last mark), or was never written.
  cold_at_ = changed ? seen_ : cold;
  let_go(false);  // the stamp moved on above
}

void MarketAccess::abandon() {
  if (!open_) return;
  open_ = false;
  const bool changed = files_->changed();
  cold_at_.reset();
  try {
    files_->rollback();
  } catch (...) {
    seen_.reset();
    let_go(true);
    throw;
  }
  let_go(changed);
  cold_at_ = seen_;  // rolled back, the journal is cold
}

}  // namespace bv::store
