#include "core/common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vantle {
namespace {

TEST(SpawnTask, BlockedTaskDoesNotHoldUpOthers) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> done{0};
  spawnTask([gate] { gate.wait(); });  // like a modal dialog
  std::promise<void> allDone;
  for (int i = 0; i < 200; ++i) {
    spawnTask([&] {
      if (++done == 200) allDone.set_value();
    });
  }
  EXPECT_EQ(allDone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release.set_value();
  waitForIdleTasks();
  EXPECT_EQ(done.load(), 200);
}

// Tasks handed over in a burst while workers sit idle: each blocks until released, so each needs
// a worker of its own. Only when every one of them runs at once does the burst finish.
TEST(SpawnTask, BurstOfBlockingTasksRunsAtOnce) {
  for (int round = 0; round < 20; ++round) {
    // Leaves idle workers behind for the burst to wake.
    for (int i = 0; i < 8; ++i) spawnTask([] {});
    waitForIdleTasks();
    constexpr int kBurst = 16;
    std::atomic<int> started{0};
    std::promise<void> allStarted;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < kBurst; ++i) {
      spawnTask([&, gate] {
        if (++started == kBurst) allStarted.set_value();
        gate.wait();
      });
    }
    const bool ok =
        allStarted.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    waitForIdleTasks();
    ASSERT_TRUE(ok) << "round " << round << ": only " << started.load() << " of " << kBurst
                    << " tasks ran";
  }
}

TEST(SpawnTask, ThrowingTaskIsContained) {
  std::atomic<bool> ran{false};
  spawnTask([] { throw std::runtime_error("boom"); });
  spawnTask([&] { ran = true; });
  waitForIdleTasks();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace vantle
