#include "core/app/project_history.h"

#include <future>
#include <memory>
#include <unordered_set>

#include "core/common/paths.h"
#include "core/common/tasks.h"
#include "core/store/viewer_store.h"

namespace vantle {

void onProjectBound(FolderWatcher& watcher, const std::string& root,
                    std::function<void()> scanned) {
  ensureViewerStore(root);
  // The scan lists the project while the watcher registers its folders (on the binding thread,
  // so that binds keep their order), and reads no file before the watcher is in place: a file
  // changed while the scan runs is still seen.
  auto watching = std::make_shared<std::promise<void>>();
  spawnTask([root, scanned = std::move(scanned), watched = watching->get_future().share()] {
    scanProjectBaseline(root, [&watched] { watched.wait(); });
    if (scanned) scanned();
  });
  watcher.Watch(root);
  watching->set_value();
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
