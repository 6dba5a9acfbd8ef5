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

TEST(SpawnTask, ThrowingTaskIsContained) {
  std::atomic<bool> ran{false};
  spawnTask([] { throw std::runtime_error("boom"); });
  spawnTask([&] { ran = true; });
  waitForIdleTasks();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace vantle
