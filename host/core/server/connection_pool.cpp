#include "core/server/connection_pool.h"

#include <system_error>

namespace vantle {

BoundedPool::BoundedPool(size_t maxThreads, size_t maxQueued)
    : maxThreads_(maxThreads), maxQueued_(maxQueued) {}

BoundedPool::~BoundedPool() {
  shutdown();
}

void BoundedPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

bool BoundedPool::trySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (ending_ || outstanding_ >= maxThreads_ + maxQueued_) return false;
    // Every job beyond the running ones gets a task of its own while the limit allows.
    if (outstanding_ >= threads_.size() && threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;  // the system has no thread to spare
      }
    }
    ++outstanding_;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void BoundedPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    --outstanding_;
  }
}

}  // namespace vantle
