#pragma once

#include <string>

namespace vantle {

class ViewerWinApp;

/// Routes a normalized project folder to the right window: the window that shows it comes to the
/// front (with focus), this window binds it when it has no project, an idle window is asked to
/// bind it, and otherwise a new window is started for it. Blocking; call from a task.
void openOrFocusAcrossInstances(ViewerWinApp& app, const std::string& normTarget, bool focus);

/// A path dropped onto the window: a folder opens itself, a file its folder; a path that no
/// longer exists is ignored. Blocking; call from a task.
void openDroppedPath(ViewerWinApp& app, const std::string& rawPath);

}  // namespace vantle
