// The exclusive lock of a market directory: one node at a time reads and writes the
// market files.
//
// The lock is an open-file-description write lock on the first kQueueAt bytes of
// "BVLOCK" in the directory (created when missing, found in any letter case). It
// dies with the process that holds it, so a node that crashes never leaves the
// market locked, and unlike a classic POSIX record lock it is not dropped when the
// program closes some other descriptor of the same file. Two MarketLock objects
// exclude each other even inside one process. A child made by fork() shares the open
// description, and with it a lock held at the fork: do not fork while holding it.
//
// Nodes that wait are served in the order they came. A waiter takes a ticket: under a
// lock on byte kQueueAt (the dispenser) it reads the next ticket's number from the
// file, counts it on, and locks the ticket's byte (kQueueAt + 1 + the number modulo
// kTickets) for as long as it waits. It takes the market only when no ticket of the
// kAhead numbers before its own is locked: whoever came earlier and still waits goes
// first. A waiter that dies, or gives up, loses its ticket's lock with it, so the
// queue never stops for it; and one that has waited kLongWaitSeconds no longer looks
// at the queue (a market held that long has no order worth keeping), so no mix of
// numbers (a lock file removed and made anew) can keep a node waiting for ever. A
// node that finds the market free takes it only when no one is queued. One that found
// nobody queued at its last take takes the market's range first and looks at the
// queue only when the ticket count has moved since, giving the market back at once to
// a ticket held; one that did not looks at the queue first.
//
// The lock file: bytes 0-7 the change stamp (below), bytes 8-47 the name of the
// last node that took the lock, when it gave one (NUL-padded), bytes 48-55 the number
// of the next ticket (little-endian; a shorter file counts 0).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace bv::store {

inline constexpr const char* kLockName = "BVLOCK";

class MarketLock {
 public:
  // Waiting polls the lock on the clock, the more often the longer the node has
  // waited: first after kFirstPollSeconds, after half that once it has waited
  // kAgeSeconds, and so on down to every kFastestPollSeconds, so that the node at
  // the head of the queue takes the lock within a fraction of a millisecond of its
  // release. A node with kNear or more others before it in the queue will not be next
  // for a while: it polls every kBehindPollSeconds at the most, which leaves the
  // processor to the holder.
  static constexpr double kFirstPollSeconds = 0.0005;
  static constexpr double kAgeSeconds = 0.0005;
  static constexpr double kFastestPollSeconds = 0.0001;
  static constexpr double kBehindPollSeconds = 0.0005;
  static constexpr long kNear = 4;
  // A wait this long is for long work (the daily update): polled every
  // kFirstPollSeconds again, which costs the waiting node little processor time.
  static constexpr double kLongWaitSeconds = 0.5;
  // The wait before the next poll, having waited so long.
  static double poll_after(double waited);
  // A bounded wait tells how long it has waited about this often.
  static constexpr double kReportSeconds = 0.1;
  // Byte ranges locked in the lock file: the market [0, kQueueAt), the dispenser at
  // kQueueAt, the tickets after it. Only the first 56 bytes hold anything.
  static constexpr long kQueueAt = 1L << 20;
  static constexpr long kTickets = 1024;
  static constexpr long kAhead = 511;  // under kTickets / 2: no two waiters wait for each other

  MarketLock(std::string dir, platform::Clock& clock);
  ~MarketLock();  // releases the lock
  MarketLock(const MarketLock&) = delete;
  MarketLock& operator=(const MarketLock&) = delete;

  // Takes the lock if no one else holds it and no one waits for it. Taking it again
  // while this object holds it only counts; each take is matched by one unlock().
  bool try_lock();
  // Takes the lock, waiting in the queue as long as it takes. on_wait runs once, when
  // the lock is first found taken and a ticket is taken (to tell the caller why
  // nothing happens); an exception from it or from the clock's sleep ends the wait
  // without the lock, and gives the ticket up.
  void lock(const std::function<void()>& on_wait = nullptr);
  // Takes the lock, waiting in the queue at most max_wait seconds on the clock; false
  // (the ticket given up) when the time ran out. on_wait runs when the lock is first found taken
  // and again whenever another kReportSeconds have passed, with the seconds waited so far; an
  // exception from it or from the clock's sleep ends the wait without the lock.
  bool lock_within(double max_wait, const std::function<void(double waited)>& on_wait = nullptr);
  // Undoes one take; the last releases the lock. Nothing when not held.
  void unlock();
  bool held() const { return depth_ > 0; }

  // The market's change stamp: a count kept in the first 8 bytes of the lock file
  // (little-endian; a shorter file counts 0). Every node moves it on, while it holds
  // the lock, whenever it may have changed a market file, so a node that finds the
  // stamp where it left it knows its cached records are still the files' bytes. A
  // take reads it with the name behind it; stamp() then costs no read. Both throw
  // FileError when the lock is not held or the file cannot be read or written.
  std::uint64_t stamp();
  std::uint64_t advance_stamp();

  // Who holds the lock, for the log of a node that waits too long: a text of at most
  // kOwnerBytes that each take writes behind the stamp unless it stands there already
  // (none written while it is empty). owner() reads it without the lock: the last
  // taker's, "" when none.
  static constexpr std::size_t kOwnerBytes = 40;
  void set_owner(std::string text);
  std::string owner();

  // Holds the lock for a scope.
  class Guard {
   public:
    explicit Guard(MarketLock& lock, const std::function<void()>& on_wait = nullptr) : lock_(lock) {
      lock_.lock(on_wait);
    }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    MarketLock& lock_;
  };

 private:
  class Ticket;
  void open_file();
  // An open-file-description lock of type on [start, start + len); false when
  // another holds a conflicting one (F_UNLCK always succeeds).
  bool set_range(short type, long start, long len);
  // Whether another description holds a lock on a byte of [start, start + len).
  bool range_taken(long start, long len);
  bool take_market(bool mind_queue);
  // Whether a ticket is held among the kAhead numbers before this one but for the
  // last `skip` of them.
  bool held_ahead(std::uint64_t ticket, long skip);
  // One poll of a waiter, having waited so long: true when it took the lock.
  bool poll(Ticket& ticket, double waited);
  double next_poll(const Ticket& ticket, double waited);

  std::string dir_;
  platform::Clock& clock_;
  std::string path_;
  int fd_ = -1;
  int depth_ = 0;
  std::string owner_;
  std::optional<std::uint64_t> stamp_;  // the stamp as the file holds it, while held
  // The ticket count at which this node last found nobody queued; none when it found
  // someone, or the market taken.
  std::optional<std::uint64_t> queue_clear_at_;
};

}  // namespace bv::store
