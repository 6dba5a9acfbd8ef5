#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_change_notifier.h"

namespace vantle {

// Changes are handed over this long after the last accepted event (trailing; each event
// restarts it).
inline constexpr std::chrono::milliseconds kWatchDebounce{200};
// Directories down to this depth below the project folder (depth 0) are registered.
inline constexpr int kWatchMaxDepth = 5;

/// What the current subscription achieved; for tools and tests, since the watcher reports
/// nothing by itself.
struct WatchStats {
  std::string root;           // the folder last given to Watch, normalized
  bool subscribed = false;    // a subscription was created for it
  size_t watchedDirs = 0;     // directories added to the subscription
  size_t failedDirs = 0;      // directories that could not be added (e.g. the watch limit)
  size_t overflows = 0;       // times the service dropped events
  std::error_code lastError;  // of the subscription, or of the last failed directory
};

/// Watches one project folder at a time and hands collected changes over in batches.
///
/// onChanged receives each batch on the watcher's own task, one batch at a time: normalized
/// paths, each once. When the notification service dropped events the batch also holds the
/// watched folder itself, telling the receiver to look at the whole project again; the watcher
/// keeps running. Directories that cannot be registered (the watch limit) are skipped and
/// counted; the rest stay watched.
class FolderWatcher {
 public:
  using OnChanged = std::function<void(const std::vector<std::string>& paths)>;

  /// makeNotifier creates the platform's subscriptions; onChanged is fixed for the watcher's
  /// life.
  FolderWatcher(NotifierFactory makeNotifier, OnChanged onChanged);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  /// Stops any previous subscription, then watches rootPath. A subscription that cannot be
  /// created leaves the folder unwatched (see stats()).
  void Watch(const std::string& rootPath);
  /// Ends the current subscription; pending paths are dropped. After it returns no batch of that
  /// subscription is delivered any more, except when called from inside onChanged.
  void Stop();

  WatchStats stats() const;

 private:
  struct Subscription;
  static void endSubscription(const std::shared_ptr<Subscription>& sub);
  void runLoop(const std::shared_ptr<Subscription>& sub);
  void registerTree(Subscription& sub);
  void addDir(Subscription& sub, const std::string& normDir);

  const NotifierFactory makeNotifier_;
  const OnChanged onChanged_;
  mutable std::mutex mu_;
  std::shared_ptr<Subscription> current_;
  WatchStats lastStats_;  // of the last subscription that could not be created
};

}  // namespace vantle
