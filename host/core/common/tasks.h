#pragma once

#include <functional>

namespace vantle {

/// Runs work on a concurrent task of its own. Idle worker threads are reused; a new one is
/// started whenever all are busy, so a slow task (a modal dialog, a long install) never delays
/// another. Never throws; an exception escaping the work is swallowed so it cannot end the process.
void spawnTask(std::function<void()> work);

/// Blocks until no spawned task is running or queued. For tests and orderly shutdown.
void waitForIdleTasks();

}  // namespace vantle
