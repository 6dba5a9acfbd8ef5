#pragma once

#include <string>

namespace vantle {

/// This process's window, as the routing between windows sees it.
class LocalWindow {
 public:
  virtual ~LocalWindow() = default;
  /// The normalized project folder the window shows; "" when none.
  virtual std::string getRootPath() const = 0;
  virtual void focusSelf() = 0;
  /// Binds a normalized folder the page did not ask for, announces it, optionally comes forward.
  virtual void bindRootAndNotify(const std::string& normRoot, bool focus) = 0;
};

/// Routes a normalized project folder to the right window: the window that shows it comes to the
/// front (with focus), this window binds it when it has no project, an idle window is asked to
/// bind it, and otherwise a new window is started for it. Blocking; call from a task.
void openOrFocusAcrossInstances(LocalWindow& window, const std::string& normTarget, bool focus);

/// A path dropped onto the window: a folder opens itself, a file its folder; a path that no
/// longer exists is ignored. Blocking; call from a task.
void openDroppedPath(LocalWindow& window, const std::string& rawPath);

}  // namespace vantle
