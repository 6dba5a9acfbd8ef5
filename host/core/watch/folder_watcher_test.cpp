/*
 * Runs FolderWatcher against the real inotify notifier in temporary folders: each test changes
 * files, then reads the batches the watcher delivers through a collecting queue and compares them,
 * sorted, with the paths it expects. That a change is not reported is checked by making a sentinel
 * change last and requiring the next batch to hold only the sentinel, because the trailing
 * debounce would have merged any earlier accepted event into that batch. Two tests wrap or replace
 * the notifier factory to act out the watch limit and a subscription that cannot be created, and
 * one holds the loop inside onChanged to make the kernel queue overflow.
 */
#include "core/watch/folder_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/linux/inotify_notifier.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Batch = std::vector<std::string>;

// Collects the batches of a watcher; a batch that does not come within the wait counts as none.
class Batches {
 public:
  // Each batch is sorted on arrival, so tests compare against a sorted expected vector whatever
  // order the watcher produced; notify_all wakes a next() that is waiting.
  void push(const Batch& batch) {
    std::lock_guard lock(mu_);
    Batch sorted = batch;
    std::sort(sorted.begin(), sorted.end());
    queue_.push_back(std::move(sorted));
    cv_.notify_all();
  }
  std::optional<Batch> next(std::chrono::seconds wait = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    // The predicate form ignores spurious wake-ups and returns false only when the queue is still
    // empty at the deadline, which becomes nullopt.
    if (!cv_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return std::nullopt;
    Batch b = std::move(queue_.front());
    queue_.pop_front();
    return b;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Batch> queue_;
};

// O_TRUNC plus a write makes every call change the file, also when it already exists; ASSERT here
// only leaves this helper, so callers go on after a failure.
void touch(const std::string& path, const std::string& content = "x") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

class FolderWatcherTest : public ::testing::Test {
 protected:
  // Ignored changes are made first and a sentinel change last: the next batch must then hold
  // only the sentinel, since any accepted event would have joined it within the same quiet
  // period.
  void expectOnlySentinel(const std::string& sentinel) {
    touch(sentinel);
    const auto batch = batches.next();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(*batch, Batch{sentinel});
  }

  TempDir dir;
  Batches batches;
  // Declared after batches, so it is destroyed first: members are destroyed in reverse order, and
  // the callback pushes into batches.
  FolderWatcher watcher{createInotifyNotifier, [this](const Batch& b) { batches.push(b); }};
};

TEST_F(FolderWatcherTest, RepeatedWritesBecomeOneBatchWithEachPathOnce) {
  const std::string a = dir.write("a.txt", "0");
  const std::string b = dir.write("src/b.txt", "0");
  watcher.Watch(dir.path());
  // The root and src, each one directory added to the subscription.
  EXPECT_EQ(watcher.stats().watchedDirs, 2u);
  touch(a, "1");
  touch(b, "1");
  touch(a, "2");
  const auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // a was written twice and still appears once; sorted, a.txt comes before src/b.txt.
  EXPECT_EQ(*batch, (Batch{a, b}));
}

TEST_F(FolderWatcherTest, IgnoresGitViewerAndUnregisteredFolders) {
  dir.write(".git/HEAD", "ref");
  dir.write(".viewer/objects/x", "x");
  dir.write("node_modules/lib/index.js", "x");
  dir.write("pkg/dist/out.js", "x");
  dir.write("d1/d2/d3/d4/d5/at5.txt", "x");
  dir.write("d1/d2/d3/d4/d5/d6/at6.txt", "x");
  watcher.Watch(dir.path());
  touch(dir / ".git/HEAD");
  touch(dir / ".viewer/objects/x");
  touch(dir / "node_modules/lib/index.js");
  touch(dir / "pkg/dist/out.js");
  // d1 is at depth 1, so d5 sits at kWatchMaxDepth (5) and d6 at depth 6, one beyond the deepest
  // registered level.
  touch(dir / "d1/d2/d3/d4/d5/d6/at6.txt");  // its folder is at depth 6
  expectOnlySentinel(dir / "sentinel.txt");

  // Names that merely resemble the filtered parts are reported; so is the deepest watched folder.
  const std::string notes = dir.write("x.git-notes", "1");
  const std::string deep = dir / "d1/d2/d3/d4/d5/at5.txt";
  touch(deep);
  const auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // Sorted, the d1/... path precedes x.git-notes.
  EXPECT_EQ(*batch, (Batch{deep, notes}));
}

TEST_F(FolderWatcherTest, RegistersFoldersCreatedLater) {
  watcher.Watch(dir.path());
  const std::string fresh = dir.mkdir("fresh");
  const std::string dist = dir.mkdir("dist");
  auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // Folders created after Watch are reported by their own paths; sorted, dist precedes fresh.
  EXPECT_EQ(*batch, (Batch{dist, fresh}));

  const std::string inside = fresh + "/f.txt";
  touch(inside);
  batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // A change inside fresh is reported, which shows that fresh was registered when it appeared.
  EXPECT_EQ(*batch, Batch{inside});

  // A created folder is registered alone, whatever its depth: its subfolders are not.
  const std::string nested = dir.mkdir("fresh/a");
  batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(*batch, Batch{nested});
  touch(dist + "/bundle.js");
  touch(dir / "fresh/a/g.txt");  // fresh/a was registered on creation
  batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // The expected batch leaves out dist/bundle.js: no change inside dist is reported, while
  // fresh/a, created inside a registered folder, is.
  EXPECT_EQ(*batch, Batch{dir / "fresh/a/g.txt"});
}

// A project opened through a symbolic link has its own top level watched, under the link's path.
TEST_F(FolderWatcherTest, ProjectReachedThroughALinkIsWatchedAtItsTop) {
  const std::string real = dir.mkdir("real");
  dir.mkdir("real/src");
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  watcher.Watch(link);
  // No directory failed: the link's target and its src folder could both be added.
  EXPECT_EQ(watcher.stats().failedDirs, 0u);
  touch(link + "/top.txt");
  touch(link + "/src/inner.txt");
  const auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // Both paths are reported under the link, not under real, and src is watched although it existed
  // before Watch.
  EXPECT_EQ(*batch, (Batch{link + "/src/inner.txt", link + "/top.txt"}));
}

// A renamed folder's subfolders report their changes under the new path.
TEST_F(FolderWatcherTest, RenamedFolderReportsItsSubfoldersUnderTheNewPath) {
  dir.write("old/sub/deeper/f.txt", "0");
  watcher.Watch(dir.path());
  fs::rename(dir / "old", dir / "new");
  auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // A rename is reported as both the old and the new path; sorted, new precedes old.
  EXPECT_EQ(*batch, (Batch{dir / "new", dir / "old"}));
  touch(dir / "new/sub/deeper/f.txt", "1");
  touch(dir / "new/sub/g.txt");
  batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // Changes two levels below the renamed folder come under new, not old.
  EXPECT_EQ(*batch, (Batch{dir / "new/sub/deeper/f.txt", dir / "new/sub/g.txt"}));
}

TEST_F(FolderWatcherTest, WatchingAnotherFolderStopsTheFirst) {
  TempDir other;
  const std::string old = dir.write("old.txt", "0");
  watcher.Watch(dir.path());
  watcher.Watch(other.path());
  touch(old);
  // The change to old.txt in the first folder must not appear in the batch with the sentinel of
  // the second.
  expectOnlySentinel(other / "new.txt");

  watcher.Stop();
  touch(other / "after-stop.txt");
  watcher.Watch(other.path());
  // The change made between Stop and the second Watch must not reach the next batch either.
  expectOnlySentinel(other / "again.txt");
}

TEST_F(FolderWatcherTest, ConcurrentWatchesLeaveOneSubscription) {
  std::vector<std::unique_ptr<TempDir>> folders;
  // Six folders, each watched from its own thread in each of five rounds, so Watch calls overlap.
  for (int i = 0; i < 6; ++i) folders.push_back(std::make_unique<TempDir>());
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> binders;
    for (const auto& f : folders) {
      binders.emplace_back([this, path = f->path()] { watcher.Watch(path); });
    }
    for (auto& b : binders) b.join();
  }
  // Whichever Watch won, stats().root names the folder that stayed subscribed; the others are then
  // changed and must stay silent.
  const std::string kept = watcher.stats().root;
  for (const auto& f : folders) {
    if (f->path() != kept) touch(*f / "ignored.txt");
  }
  expectOnlySentinel(kept + "/sentinel.txt");
}

TEST_F(FolderWatcherTest, DroppedEventsAreReportedAsTheWatchedFolder) {
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool open = false;
  Batches seen;
  FolderWatcher blocking(createInotifyNotifier, [&](const Batch& b) {
    seen.push(b);
    std::unique_lock lock(gateMu);
    // Blocks the watcher's loop inside onChanged until the gate opens, so no further batches are
    // taken in the meantime.
    gateCv.wait(lock, [&] { return open; });
  });
  const auto openGate = [&] {
    {
      std::lock_guard lock(gateMu);
      open = true;
    }
    gateCv.notify_all();
  };
  // Destroyed before the watcher: a test that stops early still lets its loop go.
  struct OpenAtEnd {
    std::function<void()> open;
    ~OpenAtEnd() { open(); }
  } openAtEnd{openGate};
  const std::string many = dir.mkdir("many");
  blocking.Watch(dir.path());
  touch(dir / "first.txt");
  // After the first batch arrives the loop is parked at the gate, so the flood below can only pile
  // up in the kernel queue.
  ASSERT_TRUE(seen.next().has_value());
  // The loop is held inside onChanged; the kernel queue (16384 events by default) overflows.
  for (int i = 0; i < 12000; ++i) touch(many + "/f" + std::to_string(i));
  openGate();
  const auto batch = seen.next();
  ASSERT_TRUE(batch.has_value());
  // binary_search works because push sorted the batch; the watched folder's own path marks the
  // overflow.
  EXPECT_TRUE(std::binary_search(batch->begin(), batch->end(), dir.path()));
  EXPECT_GE(blocking.stats().overflows, 1u);
  // The watcher carries on.
  const std::string later = dir.write("later.txt", "1");
  std::optional<Batch> after;
  // Batches left over from the flood may come first, so batches are read until one holds later.txt
  // or a wait gives none.
  do {
    after = seen.next();
  } while (after && !std::binary_search(after->begin(), after->end(), later));
  EXPECT_TRUE(after.has_value());
}

// A notifier that refuses directories beyond a budget, as inotify does at its watch limit.
class LimitedNotifier : public FileChangeNotifier {
 public:
  LimitedNotifier(std::unique_ptr<FileChangeNotifier> real, int budget)
      : real_(std::move(real)), budget_(budget) {}
  std::error_code addDir(const std::string& osPath) override {
    // Post-decrement: with budget 3 the first three calls see 3, 2 and 1 and go on to the real
    // notifier; every call after that sees 0 or less and fails as inotify does at its limit.
    if (budget_-- <= 0) return std::make_error_code(std::errc::no_space_on_device);
    return real_->addDir(osPath);
  }
  NotifierBatch wait(std::optional<std::chrono::milliseconds> timeout) override {
    return real_->wait(timeout);
  }
  void close() override { real_->close(); }

 private:
  std::unique_ptr<FileChangeNotifier> real_;
  int budget_;
};

TEST_F(FolderWatcherTest, WatchLimitLeavesTheRegisteredFoldersWatched) {
  for (const char* d : {"a", "b", "c", "d"}) dir.mkdir(d);
  FolderWatcher limited(
      [](std::error_code& err) -> std::unique_ptr<FileChangeNotifier> {
        auto real = createInotifyNotifier(err);
        if (!real) return nullptr;
        return std::make_unique<LimitedNotifier>(std::move(real), 3);
      },
      [this](const Batch& b) { batches.push(b); });
  limited.Watch(dir.path());
  const WatchStats stats = limited.stats();
  EXPECT_TRUE(stats.subscribed);
  // Five directories (the root and a to d) against a budget of 3 leave c and d refused, giving the
  // two failures below.
  EXPECT_EQ(stats.watchedDirs, 3u);  // the root, a and b
  EXPECT_EQ(stats.failedDirs, 2u);
  EXPECT_EQ(stats.lastError, std::errc::no_space_on_device);
  touch(dir / "d/unwatched.txt");
  touch(dir / "a/watched.txt");
  const auto batch = batches.next();
  ASSERT_TRUE(batch.has_value());
  // d was refused, so only the change inside a is reported.
  EXPECT_EQ(*batch, Batch{dir / "a/watched.txt"});
}

TEST_F(FolderWatcherTest, NoSubscriptionLeavesTheFolderUnwatched) {
  FolderWatcher none(
      [](std::error_code& err) -> std::unique_ptr<FileChangeNotifier> {
        err = std::make_error_code(std::errc::too_many_files_open);
        return nullptr;
      },
      [this](const Batch& b) { batches.push(b); });
  none.Watch(dir.path());
  EXPECT_FALSE(none.stats().subscribed);
  EXPECT_EQ(none.stats().lastError, std::errc::too_many_files_open);
  // Stop on a watcher whose subscription could not be created is expected to return without
  // trouble.
  none.Stop();
}

TEST_F(FolderWatcherTest, StopFromInsideABatchDoesNotHang) {
  // Set after construction because the callback needs the watcher it belongs to; the lambda
  // captures self by reference.
  FolderWatcher* self = nullptr;
  FolderWatcher stopping(createInotifyNotifier, [&](const Batch& b) {
    // Stop is called from the watcher's own task, before the batch is pushed, so the test's next()
    // also proves that this call returned.
    self->Stop();
    batches.push(b);
  });
  self = &stopping;
  stopping.Watch(dir.path());
  touch(dir / "x.txt");
  ASSERT_TRUE(batches.next().has_value());
  EXPECT_EQ(stopping.stats().watchedDirs, 0u);  // no subscription any more
}

}  // namespace
}  // namespace vantle
