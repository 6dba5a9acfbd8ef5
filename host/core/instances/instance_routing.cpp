/*
 * Picks which window opens a project folder from one snapshot of listLiveInstances(), used by both
 * passes: a window already showing it, then this window if it has no project, then the first other
 * window without one, and only then a new process. Replies to the HTTP calls are not examined.
 */
#include "core/instances/instance_routing.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/common/paths.h"
#include "core/instances/instance_registry.h"

namespace vantle {

void openOrFocusAcrossInstances(LocalWindow& window, const std::string& normTarget, bool focus) {
  const auto live = listLiveInstances();
  const int64_t self = ::getpid();
  for (const auto& info : live) {
    if (!sameFolder(info.rootPath, normTarget)) continue;
    // A window already showing the folder ends the search; without focus nothing else happens, so
    // no second window opens on it.
    if (!focus) return;
    if (info.pid == self) {
      window.focusSelf();
    } else {
      httpInstanceCall(info, "POST", "/focus", std::nullopt, kFocusTimeout);
    }
    return;
  }
  if (window.getRootPath().empty()) {
    window.bindRootAndNotify(normTarget, focus);
    return;
  }
  // This window has a project here; the first other window reporting none, in list order, is asked
  // to bind.
  for (const auto& info : live) {
    if (info.pid == self || !info.rootPath.empty()) continue;
    httpInstanceCall(info, "POST", "/bind-local",
                     nlohmann::json{{"projectPath", normTarget}, {"focus", focus}},
                     kBindLocalTimeout);
    return;
  }
  spawnViewerProcess(normTarget, !focus);
}

void openDroppedPath(LocalWindow& window, const std::string& rawPath) {
  const std::string path = normPath(rawPath);
  struct stat st {};
  if (path.empty() || ::stat(toOSPath(path).c_str(), &st) != 0) return;
  std::string target = path;
  // A file opens its folder: "/a/b.txt" gives "/a", and "/b.txt" gives "/" because its only slash
  // is at index 0.
  if (!S_ISDIR(st.st_mode)) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    target = normPath(slash == 0 ? "/" : path.substr(0, slash));
  }
  openOrFocusAcrossInstances(window, target, true);
}

}  // namespace vantle
