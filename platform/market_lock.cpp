#include "platform/market_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw FileError("cannot lock " + path_ + ": " + std::strerror(errno));
  }
}

void MarketLock::lock(const std::function<void()>& on_wait) {
  if (try_lock()) return;
  if (on_wait) on_wait();
  for (;;) {
    clock_.sleep(kPollSeconds);
    if (try_lock()) return;
  }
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

}  // namespace bv::platform
