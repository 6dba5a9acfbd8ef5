#include "core/app/arrival_order.h"

namespace vantle {

uint64_t ArrivalOrder::take() {
  std::lock_guard lock(mu_);
  return next_++;
}

void ArrivalOrder::settle(uint64_t ticket, std::function<void()> work) {
  std::unique_lock lock(mu_);
  waiting_.emplace(ticket, std::move(work));
  // One task drains at a time, so ordered work never runs concurrently or out of turn.
  if (draining_) return;
  draining_ = true;
  while (!waiting_.empty() && waiting_.begin()->first == done_) {
    std::function<void()> next = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    ++done_;
    if (!next) continue;
    lock.unlock();
    try {
      next();
    } catch (...) {
      // Ordered work must not stop the queue behind it.
    }
    lock.lock();
  }
  draining_ = false;
}

}  // namespace vantle
