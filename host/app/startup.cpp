/*
 * Parses the host's arguments and decides, before anything is built, whether a live window already
 * showing the requested folder takes the request or which folder the new window binds. It also
 * forms the start script and the two page addresses on the window's local server.
 * parseCommandLine's result feeds decideStart, and the script and addresses take the server's port
 * once it is known.
 */
#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/instances/instance_registry.h"
#include "platform/platform_detect.h"

namespace vantle {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  for (const auto& arg : args) {
    if (arg == kBackgroundOption) {
      out.background = true;
    } else if (arg == kNewWindowOption) {
      out.newWindow = true;
    } else if (arg == kBrowserOption) {
      out.browser = true;
    } else if (arg == kOpenPageOption) {
      out.openPage = true;
    } else if (!arg.empty() && arg.front() == '-') {
      continue;
    } else if (out.folder.empty()) {
      const std::string folder = absolutePath(arg);
      if (isDirectory(toOSPath(folder))) out.folder = folder;
    }
  }
  return out;
}

StartPlan decideStart(const CommandLine& commandLine) {
  StartPlan plan;
  if (!commandLine.folder.empty()) {
    if (!commandLine.newWindow) {
      for (const auto& info : listLiveInstances()) {
        if (!sameFolder(info.rootPath, commandLine.folder)) continue;
        // The focus request's reply is not checked; the request counts as handed off either way.
        if (!commandLine.background) {
          httpInstanceCall(info, "POST", "/focus", std::nullopt, kFocusTimeout);
        }
        plan.handedOff = true;
        return plan;
      }
    }
    plan.folder = commandLine.folder;
    return plan;
  }
  // "--new-window" without a folder opens a window with no project instead of reopening the last
  // one.
  if (commandLine.newWindow) return plan;
  const std::string last = loadLastOpenedRoot();
  if (!isDirectory(toOSPath(last))) return plan;
  // The last project is already shown elsewhere, so this window opens without a project rather
  // than showing it twice.
  for (const auto& info : listLiveInstances()) {
    if (sameFolder(info.rootPath, last)) return plan;
  }
  plan.folder = last;
  return plan;
}

// The raw base ends in "path=", so the page appends a file's path to it; the token goes in
// unescaped.
std::string startScript(int port, const std::string& rawToken) {
  return std::string("window.__VIEWER_PLATFORM__ = '") + kPlatformName +
         "'; window.__VIEWER_RAW_BASE__ = 'http://127.0.0.1:" + std::to_string(port) +
         "/__viewer_raw?t=" + rawToken + "&path=';";
}

std::string startUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/index.html";
}

std::string windowStartUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace vantle
