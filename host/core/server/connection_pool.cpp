#include "core/server/connection_pool.h"

#include <system_error>

namespace vantle {

BoundedPool::BoundedPool(size_t maxThreads, size_t maxQueued)
    : maxThreads_(maxThreads), maxQueued_(maxQueued) {}

BoundedPool::~BoundedPool() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool BoundedPool::trySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (ending_) return false;
    // Every idle task takes one queued job; past them, a job needs a new task or a queue place.
    const size_t waiting = queue_.size();
    if (waiting < idle_) {
      queue_.push_back(std::move(job));
    } else if (threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;  // the system has no thread to spare
      }
      queue_.push_back(std::move(job));
    } else if (waiting - idle_ < maxQueued_) {
      queue_.push_back(std::move(job));
    } else {
      return false;
    }
  }
  cv_.notify_one();
  return true;
}

void BoundedPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // ending, and nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace vantle
