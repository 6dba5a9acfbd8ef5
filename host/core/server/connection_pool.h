#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle {

/// Requests served at once, each on a task of its own.
inline constexpr size_t kMaxConcurrentConnections = 64;
/// Requests past that limit that wait to be refused with 503 by one task; any further ones are
/// closed unanswered.
inline constexpr size_t kMaxWaitingRefusals = 64;

/// Up to maxThreads tasks, started as needed and kept for the next job, and up to maxQueued jobs
/// waiting for one of them while all are busy. A job that fits neither is turned down, never run
/// late without limit.
class BoundedPool {
 public:
  BoundedPool(size_t maxThreads, size_t maxQueued);
  /// shutdown()
  ~BoundedPool();
  BoundedPool(const BoundedPool&) = delete;
  BoundedPool& operator=(const BoundedPool&) = delete;

  /// Runs job on a task of the pool, or returns false when the pool is full or shut down. Jobs
  /// must not throw.
  bool trySubmit(std::function<void()> job);
  /// Turns every later job down, waits for running and queued jobs, then ends the tasks. Jobs
  /// may still submit meanwhile; they are turned down.
  void shutdown();

 private:
  void work();

  const size_t maxThreads_;
  const size_t maxQueued_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t outstanding_ = 0;  // jobs taken and not yet finished
  bool ending_ = false;
};

}  // namespace vantle
