#include "platform/flush_threads.h"

#include <system_error>

namespace bv::platform {

FlushThreads::~FlushThreads() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void FlushThreads::run(std::size_t n, const std::function<void(std::size_t)>& task) {
  std::unique_lock<std::mutex> g(m_);
  try {
    while (threads_.size() + 1 < n) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads: the caller's takes more of the job.
  }
  task_ = &task;
  next_ = 0;
  count_ = n;
  left_ = n;
  g.unlock();
  wake_.notify_all();
  take();
  g.lock();
  done_.wait(g, [this] { return left_ == 0; });
  task_ = nullptr;
}

// Does indices of the job until none is left to take. The task is read with each
// index, under the lock: a thread that comes late to one job may find the next one
// begun, whose index belongs to the next job's task.
void FlushThreads::take() {
  std::unique_lock<std::mutex> g(m_);
  while (task_ != nullptr && next_ < count_) {
    const std::function<void(std::size_t)>& task = *task_;
    const std::size_t i = next_++;
    g.unlock();
    task(i);
    g.lock();
    if (--left_ == 0) done_.notify_all();
  }
}

void FlushThreads::work() {
  std::unique_lock<std::mutex> g(m_);
  for (;;) {
    wake_.wait(g, [this] { return stop_ || (task_ != nullptr && next_ < count_); });
    if (stop_) return;
    g.unlock();
    take();
    g.lock();
  }
}

}  // namespace bv::platform
