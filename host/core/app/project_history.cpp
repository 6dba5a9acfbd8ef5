#include "core/app/project_history.h"

#include <unordered_set>

#include "core/common/paths.h"
#include "core/common/tasks.h"
#include "core/store/viewer_store.h"

namespace vantle {

void onProjectBound(FolderWatcher& watcher, const std::string& root,
                    std::function<void()> scanned) {
  ensureViewerStore(root);
  watcher.Watch(root);
  spawnTask([root, scanned = std::move(scanned)] {
    scanProjectBaseline(root);
    if (scanned) scanned();
  });
}

void handleWatcherBatch(ViewerWinApp& app, const std::vector<std::string>& paths) {
  const std::string root = app.getRootPath();
  if (root.empty()) return;
  std::vector<std::string> changed;
  std::unordered_set<std::string> listed;
  const auto note = [&](const std::string& path) {
    if (listed.insert(path).second) changed.push_back(path);
  };
  for (const std::string& path : paths) {
    if (normPath(path) == root) {
      for (const std::string& p : rescanProjectChanges(root)) note(p);
      continue;
    }
    if (recordFileSnapshot(root, path, "external", "").external) note(path);
  }
  nlohmann::json list = nullptr;
  if (!changed.empty()) list = changed;
  app.emitEvent("fsChanged", {{"changedFiles", list}});
}

}  // namespace vantle
