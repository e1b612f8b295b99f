#include "store/market_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files.h"

namespace bv::platform {

namespace {

// Whole file, write lock; l_pid stays 0 as open-file-description locks require.
struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  return fl;
}

}  // namespace

MarketLock::MarketLock(std::string dir, Clock& clock)
    : dir_(dir.empty() ? "." : std::move(dir)), clock_(clock) {}

MarketLock::~MarketLock() {
  if (fd_ >= 0) ::close(fd_);
}

void MarketLock::open_file() {
  if (fd_ >= 0) return;
  auto found = find_case_insensitive(dir_, kLockName);
  path_ = dir_ + "/" + (found ? *found : std::string(kLockName));
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd_ < 0) throw FileError("cannot open " + path_ + ": " + std::strerror(errno));
}

bool MarketLock::try_lock() {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  open_file();
  struct flock fl = whole_file(F_WRLCK);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
      depth_ = 1;
      if (!owner_.empty()) {
        // Only a note for the log of whoever waits: a failed write costs nothing.
        char bytes[kOwnerBytes] = {};
        owner_.copy(bytes, kOwnerBytes);
        ssize_t put;
        do {
          put = ::pwrite(fd_, bytes, sizeof bytes, 8);
        } while (put < 0 && errno == EINTR);
      }
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw FileError("cannot lock " + path_ + ": " + std::strerror(errno));
  }
}

double MarketLock::poll_after(double waited) {
  if (waited >= kLongWaitSeconds) return kFirstPollSeconds;
  return std::max(kFastestPollSeconds,
                  kFirstPollSeconds * kAgeSeconds / (kAgeSeconds + std::max(waited, 0.0)));
}

void MarketLock::lock(const std::function<void()>& on_wait) {
  if (try_lock()) return;
  if (on_wait) on_wait();
  for (double waited = 0;;) {
    const double step = poll_after(waited);
    clock_.sleep(step);
    waited += step;
    if (try_lock()) return;
  }
}

bool MarketLock::lock_within(double max_wait, const std::function<void(double)>& on_wait) {
  if (try_lock()) return true;
  const double start = clock_.seconds();
  auto waited = [&] {
    double d = clock_.seconds() - start;
    return d < 0 ? d + 86400.0 : d;  // midnight has passed
  };
  if (on_wait) on_wait(0.0);
  double told = 0;
  for (double w = 0;;) {
    clock_.sleep(poll_after(w));
    if (try_lock()) return true;
    w = waited();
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
    got = ::pread(fd_, bytes, sizeof bytes, 8);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return "";
  std::string text(bytes, static_cast<std::size_t>(got));
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

void MarketLock::unlock() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  struct flock fl = whole_file(F_UNLCK);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    // The lock cannot stay behind a descriptor we give up: closing it releases it.
    ::close(fd_);
    fd_ = -1;
    break;
  }
}

std::uint64_t MarketLock::stamp() {
  if (depth_ == 0) throw FileError("the change stamp of " + path_ + " is read under the lock only");
  unsigned char bytes[8] = {};
  ssize_t got;
  do {
    got = ::pread(fd_, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw FileError("cannot read " + path_ + ": " + std::strerror(errno));
  if (got < static_cast<ssize_t>(sizeof bytes)) return 0;
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

std::uint64_t MarketLock::advance_stamp() {
  const std::uint64_t next = stamp() + 1;
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(next >> (8 * i));
  ssize_t put;
  do {
    put = ::pwrite(fd_, bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
  if (put != static_cast<ssize_t>(sizeof bytes))
    throw FileError("cannot write " + path_ + ": " +
                    (put < 0 ? std::strerror(errno) : "a short write"));
  return next;
}

}  // namespace bv::platform
