#include "core/watch/folder_watcher.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <unordered_set>

#include "core/common/paths.h"
#include "core/files/listing_rules.h"

namespace vantle {
namespace {

using Clock = std::chrono::steady_clock;

bool isIgnoredPath(const std::string& normPathValue) {
  return normPathValue.find("/.git/") != std::string::npos ||
         normPathValue.find("/.viewer/") != std::string::npos;
}

std::string baseName(const std::string& normPathValue) {
  const auto slash = normPathValue.find_last_of('/');
  return slash == std::string::npos ? normPathValue : normPathValue.substr(slash + 1);
}

// Paths collected for the next batch, each once, in arrival order.
class PendingPaths {
 public:
  void add(const std::string& path) {
    if (seen_.insert(path).second) order_.push_back(path);
  }
  bool empty() const { return order_.empty(); }
  std::vector<std::string> take() {
    seen_.clear();
    return std::exchange(order_, {});
  }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
};

}  // namespace

struct FolderWatcher::Subscription {
  std::string root;  // normalized
  std::shared_ptr<FileChangeNotifier> notifier;
  std::atomic<bool> stop{false};
  std::thread thread;
  mutable std::mutex statsMu;
  WatchStats stats;
};

FolderWatcher::FolderWatcher(NotifierFactory makeNotifier, OnChanged onChanged)
    : makeNotifier_(std::move(makeNotifier)), onChanged_(std::move(onChanged)) {}

FolderWatcher::~FolderWatcher() {
  Stop();
}

void FolderWatcher::Watch(const std::string& rootPath) {
  Stop();
  auto sub = std::make_shared<Subscription>();
  sub->root = normPath(rootPath);
  sub->stats.root = sub->root;
  std::error_code err;
  std::unique_ptr<FileChangeNotifier> notifier = makeNotifier_ ? makeNotifier_(err) : nullptr;
  if (!notifier) {
    std::lock_guard lock(mu_);
    lastStats_ = WatchStats{};
    lastStats_.root = sub->root;
    lastStats_.lastError = err ? err : std::make_error_code(std::errc::not_supported);
    return;  // the project is simply not watched
  }
  sub->notifier = std::move(notifier);
  sub->stats.subscribed = true;
  std::shared_ptr<Subscription> displaced;
  {
    std::lock_guard lock(mu_);
    displaced = std::exchange(current_, sub);
  }
  // A Watch running at the same time installed its subscription after our Stop: end it here,
  // the one installed last is kept.
  endSubscription(displaced);
  registerTree(*sub);
  // Under mu_, so that a Stop running meanwhile either finds the loop to join or keeps it from
  // starting.
  std::lock_guard lock(mu_);
  if (current_ != sub) return;
  try {
    sub->thread = std::thread([this, sub] { runLoop(sub); });
  } catch (const std::system_error& e) {
    std::lock_guard statsLock(sub->statsMu);
    sub->stats.subscribed = false;
    sub->stats.lastError = e.code();
    sub->notifier->close();
  }
}

void FolderWatcher::Stop() {
  std::shared_ptr<Subscription> sub;
  {
    std::lock_guard lock(mu_);
    sub = std::exchange(current_, nullptr);
    if (sub) {
      lastStats_ = WatchStats{};
      lastStats_.root = sub->root;
    }
  }
  endSubscription(sub);
}

void FolderWatcher::endSubscription(const std::shared_ptr<Subscription>& sub) {
  if (!sub) return;
  sub->stop.store(true);
  sub->notifier->close();
  if (!sub->thread.joinable()) return;
  if (sub->thread.get_id() == std::this_thread::get_id()) {
    sub->thread.detach();  // called from onChanged: the loop ends when the batch returns
  } else {
    sub->thread.join();
  }
}

WatchStats FolderWatcher::stats() const {
  std::lock_guard lock(mu_);
  if (!current_) return lastStats_;
  std::lock_guard statsLock(current_->statsMu);
  return current_->stats;
}

void FolderWatcher::addDir(Subscription& sub, const std::string& normDir) {
  const std::error_code ec = sub.notifier->addDir(toOSPath(normDir));
  std::lock_guard lock(sub.statsMu);
  if (ec) {
    ++sub.stats.failedDirs;
    sub.stats.lastError = ec;
  } else {
    ++sub.stats.watchedDirs;
  }
}

void FolderWatcher::registerTree(Subscription& sub) {
  addDir(sub, sub.root);
  WalkOptions options;
  options.maxDepth = kWatchMaxDepth;
  walkProject(sub.root, options, [&](const WalkEntry& entry) {
    if (sub.stop.load()) return WalkStep::Stop;
    // entry.depth is that of the folder holding it; the directory itself is one deeper.
    if (entry.isDir && entry.depth + 1 <= kWatchMaxDepth) addDir(sub, entry.path);
    return WalkStep::Continue;
  });
}

void FolderWatcher::runLoop(const std::shared_ptr<Subscription>& sub) {
  PendingPaths pending;
  std::optional<Clock::time_point> deadline;
  for (;;) {
    std::optional<std::chrono::milliseconds> timeout;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = std::max(left, std::chrono::milliseconds(0));
    }
    NotifierBatch batch = sub->notifier->wait(timeout);
    if (sub->stop.load()) return;  // pending paths are dropped
    for (const FileChangeEvent& ev : batch.events) {
      const std::string path = normPath(ev.path);
      if (isIgnoredPath(path)) continue;
      if (ev.ops & kFileOpCreate) {
        // A folder created (or moved in) after registration: watch it alone, at any depth.
        // Symbolic links are not followed, as in the registration walk.
        struct stat st {};
        if (::lstat(ev.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            !isWalkSkipName(baseName(path))) {
          addDir(*sub, path);
        }
      }
      pending.add(path);
      deadline = Clock::now() + kWatchDebounce;
    }
    if (batch.overflowed) {
      {
        std::lock_guard lock(sub->statsMu);
        ++sub->stats.overflows;
      }
      pending.add(sub->root);
      deadline = Clock::now() + kWatchDebounce;
    }
    if (batch.closed) return;
    if (deadline && Clock::now() >= *deadline) {
      deadline.reset();
      if (!pending.empty()) {
        const std::vector<std::string> paths = pending.take();
        try {
          onChanged_(paths);
        } catch (...) {
          // The receiver's failure must not end the watching.
        }
      }
    }
  }
}

}  // namespace vantle
