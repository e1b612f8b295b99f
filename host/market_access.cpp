#include "host/market_access.h"

#include "platform/files.h"

namespace bv::host {

MarketAccess::MarketAccess(const std::string& dir, platform::Clock& clock)
    : dir_(dir),
      files_(std::make_unique<platform::JournaledFiles>(platform::make_directory_files(dir))),
      lock_(dir, clock) {}

MarketAccess::~MarketAccess() {
  if (open_) abandon();
}

void MarketAccess::hold(const std::function<void()>& on_wait) {
  lock_.lock(on_wait);
  try {
    platform::JournaledFiles::recover(dir_);
    files_->invalidate_caches();
  } catch (...) {
    lock_.unlock();
    throw;
  }
}

void MarketAccess::release() { lock_.unlock(); }

void MarketAccess::open(const std::function<void()>& on_wait) {
  if (open_) return;
  hold(on_wait);
  try {
    files_->begin();
  } catch (...) {
    lock_.unlock();
    throw;
  }
  open_ = true;
}

void MarketAccess::close() {
  if (!open_) return;
  open_ = false;
  try {
    files_->commit();
  } catch (...) {
    lock_.unlock();
    throw;
  }
  lock_.unlock();
}

void MarketAccess::abandon() {
  if (!open_) return;
  open_ = false;
  try {
    files_->rollback();
  } catch (...) {
    lock_.unlock();
    throw;
  }
  lock_.unlock();
}

}  // namespace bv::host
