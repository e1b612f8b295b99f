#include "store/market_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/folder_access.h"

namespace bv::store {

namespace {

// A byte range; l_pid stays 0 as open-file-description locks require.
struct flock range(short type, long start, long len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  return fl;
}

constexpr off_t kNameAt = 8;  // the last taker's name, after the stamp
constexpr off_t kTicketCounterAt = 48;

std::uint64_t get_le64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

long ticket_byte(std::uint64_t ticket) {
  return MarketLock::kQueueAt + 1 + static_cast<long>(ticket % MarketLock::kTickets);
}

}  // namespace

// A waiter's place in the queue: its ticket's byte locked while it waits, unlocked
// when it takes the market, gives up or goes.
class MarketLock::Ticket {
 public:
  explicit Ticket(MarketLock& lock) : lock_(lock) { take(); }
  ~Ticket() {
    try {
      give_up();
    } catch (const platform::FileError&) {
      // The byte's lock goes with the descriptor at the latest.
    }
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // Takes a number unless it has one; none while another node is at the dispenser
  // (the next poll tries again).
  void take() {
    if (number || !lock_.set_range(F_WRLCK, kQueueAt, 1)) return;
    try {
      unsigned char bytes[8] = {};
      ssize_t got;
      do {
        got = ::pread(lock_.fd_, bytes, sizeof bytes, kTicketCounterAt);
      } while (got < 0 && errno == EINTR);
      std::uint64_t next = 0;
      if (got == static_cast<ssize_t>(sizeof bytes))
        for (int i = 7; i >= 0; --i) next = next << 8 | bytes[i];
      // A ticket's byte still held (a waiter kTickets numbers back) is passed over.
      for (long tries = 0; tries < kTickets && !number; ++tries, ++next)
        if (lock_.set_range(F_WRLCK, ticket_byte(next), 1)) number = next;
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(next >> (8 * i));
      // A count that fails to move on only makes the next node pass over this number.
      ssize_t put;
      do {
        put = ::pwrite(lock_.fd_, bytes, sizeof bytes, kTicketCounterAt);
      } while (put < 0 && errno == EINTR);
    } catch (...) {
      lock_.set_range(F_UNLCK, kQueueAt, 1);
      throw;
    }
    lock_.set_range(F_UNLCK, kQueueAt, 1);
  }
  void give_up() {
    if (!number || lock_.fd_ < 0) return;
    lock_.set_range(F_UNLCK, ticket_byte(*number), 1);
    number.reset();
  }

  std::optional<std::uint64_t> number;
  bool behind = false;  // another ticket before this one was held at the last poll

 private:
  MarketLock& lock_;
};

MarketLock::MarketLock(std::string dir, platform::Clock& clock)
    : dir_(dir.empty() ? "." : std::move(dir)), clock_(clock) {}

MarketLock::~MarketLock() {
  if (fd_ >= 0) ::close(fd_);
}

void MarketLock::open_file() {
  if (fd_ >= 0) return;
  auto found = platform::find_case_insensitive(dir_, kLockName);
  path_ = dir_ + "/" + (found ? *found : std::string(kLockName));
  fd_ = platform::open_in_folder(path_, O_RDWR | O_CREAT | O_CLOEXEC);
  if (fd_ < 0) throw platform::FileError("cannot open " + path_ + ": " + std::strerror(errno));
}

bool MarketLock::set_range(short type, long start, long len) {
  struct flock fl = range(type, start, len);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (type != F_UNLCK && (errno == EAGAIN || errno == EACCES)) return false;
    throw platform::FileError("cannot lock " + path_ + ": " + std::strerror(errno));
  }
}

bool MarketLock::range_taken(long start, long len) {
  struct flock fl = range(F_WRLCK, start, len);
  while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINTR)
      throw platform::FileError("cannot test the lock " + path_ + ": " + std::strerror(errno));
  }
  return fl.l_type != F_UNLCK;
}

// The stamp, the last taker's name and the ticket count come in one read. The name is
// written only when it is not this node's already, as it is after this node's own
// last take. A node that has not waited its turn in the queue (mind_queue) gives the
// market back at once to anyone queued. A ticket's byte is locked before the count
// moves past it, so the queue looked at after the count was read shows every ticket
// the count has passed: the queue is looked at again only when the count has moved
// since this node last found it empty.
bool MarketLock::take_market(bool mind_queue) {
  if (!set_range(F_WRLCK, 0, kQueueAt)) return false;
  depth_ = 1;
  unsigned char head[kTicketCounterAt + 8] = {};
  ssize_t got;
  do {
    got = ::pread(fd_, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (mind_queue) {
    std::optional<std::uint64_t> count;  // unknown when the read failed
    if (got >= 0)
      count = got == static_cast<ssize_t>(sizeof head) ? get_le64(head + kTicketCounterAt) : 0;
    if (!count || count != queue_clear_at_) {
      bool queued = true;
      try {
        queued = range_taken(kQueueAt + 1, kTickets);
      } catch (...) {
        unlock();
        throw;
      }
      if (queued) {
        queue_clear_at_.reset();
        unlock();  // others wait: they go first
        return false;
      }
      queue_clear_at_ = count;
    }
  }
  // A failed read leaves stamp() to read again (and to tell why it cannot).
  if (got >= 0) stamp_ = got < kNameAt ? 0 : get_le64(head);
  if (!owner_.empty()) {
    // Only a note for the log of whoever waits: a failed write costs nothing.
    char bytes[kOwnerBytes] = {};
    owner_.copy(bytes, kOwnerBytes);
    if (got < static_cast<ssize_t>(kNameAt + kOwnerBytes) ||
        std::memcmp(bytes, head + kNameAt, kOwnerBytes) != 0) {
      ssize_t put;
      do {
        put = ::pwrite(fd_, bytes, sizeof bytes, kNameAt);
      } while (put < 0 && errno == EINTR);
    }
  }
  return true;
}

bool MarketLock::held_ahead(std::uint64_t ticket, long skip) {
  const long first = ticket_byte(ticket - kAhead) - kQueueAt - 1;
  const long count = kAhead - skip;
  const long wrapped = first + count - kTickets;
  if (wrapped <= 0) return range_taken(kQueueAt + 1 + first, count);
  return range_taken(kQueueAt + 1 + first, kTickets - first) || range_taken(kQueueAt + 1, wrapped);
}

bool MarketLock::poll(Ticket& ticket, double waited) {
  ticket.behind = false;
  if (waited < kLongWaitSeconds) {
    ticket.take();
    if (!ticket.number) return false;
    if (held_ahead(*ticket.number, 0)) {
      ticket.behind = held_ahead(*ticket.number, kNear - 1);
      return false;
    }
  }
  if (!take_market(false)) return false;
  ticket.give_up();
  return true;
}

double MarketLock::next_poll(const Ticket& ticket, double waited) {
  const double step = poll_after(waited);
  return ticket.behind ? std::max(step, kBehindPollSeconds) : step;
}

bool MarketLock::try_lock() {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  open_file();
  // Whoever waited at this node's last look is likely waiting still: the queue is
  // looked at first then, without touching the market.
  if (!queue_clear_at_ && range_taken(kQueueAt + 1, kTickets)) return false;
  if (take_market(true)) return true;
  queue_clear_at_.reset();  // the market was taken: a queue is forming
  return false;
}

double MarketLock::poll_after(double waited) {
  if (waited >= kLongWaitSeconds) return kFirstPollSeconds;
  return std::max(kFastestPollSeconds,
                  kFirstPollSeconds * kAgeSeconds / (kAgeSeconds + std::max(waited, 0.0)));
}

void MarketLock::lock(const std::function<void()>& on_wait) {
  if (try_lock()) return;
  Ticket ticket(*this);
  if (on_wait) on_wait();
  for (double waited = 0;;) {
    const double step = next_poll(ticket, waited);
    clock_.sleep(step);
    waited += step;
    if (poll(ticket, waited)) return;
  }
}

bool MarketLock::lock_within(double max_wait, const std::function<void(double)>& on_wait) {
  if (try_lock()) return true;
  Ticket ticket(*this);
  const double start = clock_.seconds();
  auto waited = [&] {
    double d = clock_.seconds() - start;
    return d < 0 ? d + 86400.0 : d;  // midnight has passed
  };
  if (on_wait) on_wait(0.0);
  double told = 0;
  for (double w = 0;;) {
    clock_.sleep(next_poll(ticket, w));
    w = waited();
    if (poll(ticket, w)) return true;
    if (w >= max_wait) return false;
    if (on_wait && w - told >= kReportSeconds) {
      told = w;
      on_wait(w);
    }
  }
}

void MarketLock::set_owner(std::string text) {
  if (text.size() > kOwnerBytes) text.resize(kOwnerBytes);
  owner_ = std::move(text);
}

std::string MarketLock::owner() {
  open_file();
  char bytes[kOwnerBytes] = {};
  ssize_t got;
  do {
    got = ::pread(fd_, bytes, sizeof bytes, kNameAt);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return "";
  std::string text(bytes, static_cast<std::size_t>(got));
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

void MarketLock::unlock() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  stamp_.reset();
  struct flock fl = range(F_UNLCK, 0, kQueueAt);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    // The lock cannot stay behind a descriptor we give up: closing it releases it.
    ::close(fd_);
    fd_ = -1;
    break;
  }
}

std::uint64_t MarketLock::stamp() {
  if (depth_ == 0)
    throw platform::FileError("the change stamp of " + path_ + " is read under the lock only");
  // Only a holder of the lock writes the stamp: what this holder read or wrote last
  // is what the file holds.
  if (stamp_) return *stamp_;
  unsigned char bytes[8] = {};
  ssize_t got;
  do {
    got = ::pread(fd_, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw platform::FileError("cannot read " + path_ + ": " + std::strerror(errno));
  stamp_ = got < static_cast<ssize_t>(sizeof bytes) ? 0 : get_le64(bytes);
  return *stamp_;
}

std::uint64_t MarketLock::advance_stamp() {
  const std::uint64_t next = stamp() + 1;
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(next >> (8 * i));
  ssize_t put;
  do {
    put = ::pwrite(fd_, bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
  if (put != static_cast<ssize_t>(sizeof bytes)) {
    stamp_.reset();  // a short write may have changed some of its bytes
    throw platform::FileError("cannot write " + path_ + ": " +
                              (put < 0 ? std::strerror(errno) : "a short write"));
  }
  stamp_ = next;
  return next;
}

}  // namespace bv::store
