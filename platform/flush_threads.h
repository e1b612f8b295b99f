// Threads kept for flushing files side by side, so that a commit does not pay for
// starting them (platform/files.h, FileSystem::sync_together). run() hands out the
// indices of one job, the caller's thread taking its share, and returns when every
// index has been done. Threads that cannot be started leave more of the job to the
// caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bv::platform {

class FlushThreads {
 public:
  FlushThreads() = default;
  FlushThreads(const FlushThreads&) = delete;
  FlushThreads& operator=(const FlushThreads&) = delete;
  ~FlushThreads();

  void run(std::size_t n, const std::function<void(std::size_t)>& task);

 private:
  void take();
  void work();

  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t next_ = 0, count_ = 0, left_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace bv::platform
