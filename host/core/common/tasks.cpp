#include "core/common/tasks.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vantle {
namespace {

// Idle workers linger this long before exiting, so bursts reuse threads.
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(20);

class TaskPool {
 public:
  void submit(std::function<void()> work) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(work));
    ++pending_;
    // A worker woken for an earlier task still counts as idle until it takes the lock again, so
    // the idle count alone could promise one worker to two tasks: the second would wait behind
    // whatever the first does. Every queued task needs an idle worker of its own.
    if (queue_.size() <= static_cast<size_t>(idle_)) {
      cv_.notify_one();
      return;
    }
    ++workers_;
    lock.unlock();
    try {
      std::thread([this] { workerLoop(); }).detach();
    } catch (const std::system_error&) {
      // Out of threads: the queued work still runs on an existing worker when one frees up.
      std::lock_guard relock(mu_);
      --workers_;
    }
  }

  void waitIdle() {
    std::unique_lock lock(mu_);
    idleCv_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void workerLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        const bool woke =
            cv_.wait_for(lock, kIdleWorkerLifetime, [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --workers_;
          return;
        }
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        work();
      } catch (...) {
        // A task must never take the process down; failures travel as replies, not exceptions.
      }
      lock.lock();
      if (--pending_ == 0) idleCv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  int workers_ = 0;
  int pending_ = 0;
};

TaskPool& pool() {
  // Leaked on purpose: detached workers may still touch it during static destruction.
  static auto* instance = new TaskPool();
  return *instance;
}

}  // namespace

void spawnTask(std::function<void()> work) {
  pool().submit(std::move(work));
}

void waitForIdleTasks() {
  pool().waitIdle();
}

}  // namespace vantle
