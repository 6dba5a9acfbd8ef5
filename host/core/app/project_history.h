#pragma once

// The change history's part of project binding and of the watcher's batches; start-up wires both:
//
//   FolderWatcher watcher(createInotifyNotifier,
//                         [&app](const auto& paths) { handleWatcherBatch(app, paths); });
//   app.hooks.afterBind = [&](const std::string& root) { onProjectBound(watcher, root); ... };

#include <functional>
#include <string>
#include <vector>

#include "core/app/viewer_win_app.h"
#include "core/watch/folder_watcher.h"

namespace vantle {

/// Binding steps of the history, in the binding's task: creates the project's store folders,
/// points the watcher at root and starts the baseline scan on a task of its own (not awaited),
/// which calls scanned, when given, once it is done.
void onProjectBound(FolderWatcher& watcher, const std::string& root,
                    std::function<void()> scanned = nullptr);

/// The host's reaction to one watcher batch: nothing when no project is bound; otherwise records
/// each path as an "external" change and emits "fsChanged" with the paths that gained or merged
/// an "external" entry, in batch order (null when none; the event is sent for every batch). A
/// batch naming the bound folder itself means notifications were lost: the whole project is
/// looked at again and its changed files join the list.
void handleWatcherBatch(ViewerWinApp& app, const std::vector<std::string>& paths);

}  // namespace vantle
