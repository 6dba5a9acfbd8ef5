/*
 * Runs one background thread that wakes every interval_ and, when this process's record file is
 * missing, writes it again from current_(); stop() sets stopping_ under mu_, wakes the thread and
 * joins it.
 */
#include "core/instances/record_keeper.h"

#include <unistd.h>

#include "core/instances/instance_registry.h"

namespace vantle {

// thread_ is declared after every other member, so run() starts only once the mutex, condition and
// flag exist.
RecordKeeper::RecordKeeper(std::chrono::milliseconds interval, std::function<Record()> current)
    : interval_(interval), current_(std::move(current)), thread_([this] { run(); }) {}

RecordKeeper::~RecordKeeper() {
  stop();
}

void RecordKeeper::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RecordKeeper::run() {
  // The lock stays held during each write, so stop() cannot return in the middle of one.
  std::unique_lock lock(mu_);
  while (!cv_.wait_for(lock, interval_, [this] { return stopping_; })) {
    if (::access(instanceFilePath(::getpid()).c_str(), F_OK) == 0) continue;
    const Record record = current_();
    if (record.port > 0) writeInstanceRecord(record.port, record.rootPath);
  }
}

}  // namespace vantle
