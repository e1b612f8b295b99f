// One process's hold on a market directory shared with other nodes: the market lock
// and the rollback journal around each piece of work.
//
// Promises: between open() and close() this process holds the market's exclusive
// lock and every record written belongs to one transaction, committed by close() and
// undone by abandon() (or, after a crash, by the next node that opens the market).
// open() first rolls back what a dead node left half done, and drops the cached
// records unless the market's change stamp (store/market_lock.h) stands where this
// process last left it: then no one has written since, and the cache is the files.
// Whoever may change a file moves the stamp on before the lock goes; a transaction
// moves it before its journal is first written, and so before any data file, so even
// a node killed in mid-commit leaves the others no cache they may trust, and no
// journal they would not look for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/machine.h"
#include "store/journal.h"
#include "store/market_lock.h"

namespace bv::store {

class MarketAccess {
 public:
  // The market of the machine: its files under the journal, the lock of its directory.
  explicit MarketAccess(platform::Machine& machine);
  // The same, waiting for the lock on clock (a session's, which keeps the sysop's
  // screen up meanwhile).
  MarketAccess(platform::Machine& machine, platform::Clock& clock);
  ~MarketAccess();
  MarketAccess(const MarketAccess&) = delete;
  MarketAccess& operator=(const MarketAccess&) = delete;

  // The market's files as the library must use them.
  JournaledFiles& files() { return *files_; }

  // Takes the lock (on_wait runs once if another node holds it) and begins a
  // transaction.
  void open(const std::function<void()>& on_wait = {});
  // The same, waiting at most max_wait seconds for the lock (on_wait runs at each
  // poll of the wait, with the seconds waited); false, with nothing begun, when the
  // time ran out.
  bool open_within(double max_wait, const std::function<void(double waited)>& on_wait = {});
  // Commits (durably: the work survives a power cut once this returns) and releases
  // the lock. Should the commit fail, the transaction is
  // undone (or left to the next node's recovery) before the lock goes and the error is passed on:
  // nothing of it stays in the files.
  void close();
  // Undoes the transaction and releases the lock.
  void abandon();
  bool is_open() const { return open_; }

  // Only the lock, with a dead node's work rolled back and the caches dropped: for
  // reading a market whole (check, log) or creating one (init). hold() moves the
  // change stamp on before anything else, since what is done meanwhile may write
  // outside any transaction (and its process may die halfway).
  void hold(const std::function<void()>& on_wait = {});
  void release();

  // This process's name in the lock file, and the name of the one that took the lock
  // last (store/market_lock.h).
  void set_owner(const std::string& name) { lock_->set_owner(name); }
  std::string owner() { return lock_->owner(); }

 private:
  platform::FileSystem& plain_;  // the files below the journal
  std::unique_ptr<JournaledFiles> files_;
  std::unique_ptr<MarketLock> lock_;
  bool open_ = false;
  // The change stamp as this process left it; none when its caches may be stale.
  std::optional<std::uint64_t> seen_;
  bool looked_ = false;  // a take of the lock has searched for a journal
  // The stamp at which this process last found the journal cold, or made it so; none
  // when it cannot tell.
  std::optional<std::uint64_t> cold_at_;
  bool moved_ = false;  // the open transaction has moved the stamp on

  void watch_journal();
  void take_lock(const std::function<void()>& on_wait, bool look);
  void after_take(bool look);
  void begin();
  void let_go(bool changed);
};

}  // namespace bv::store
