#pragma once

#include <string>
#include <vector>

namespace vantle {

/// Options of the host's command line. "--background" and "--new-window" are the product's;
/// "--browser" chooses browser mode; "--open-page" (passed to windows that a browser-mode window
/// starts) also opens the page in the desktop's browser when there is a desktop.
inline constexpr const char* kBackgroundOption = "--background";
inline constexpr const char* kNewWindowOption = "--new-window";
inline constexpr const char* kBrowserOption = "--browser";
inline constexpr const char* kOpenPageOption = "--open-page";

struct CommandLine {
  bool background = false;
  bool newWindow = false;
  bool browser = false;
  bool openPage = false;
  /// The first non-option argument that names an existing folder (after tilde expansion, made
  /// absolute against the working folder, normalized); "" when none does.
  std::string folder;
};

/// Options are recognized only as whole arguments; other arguments starting with "-" are ignored.
CommandLine parseCommandLine(const std::vector<std::string>& args);

struct StartPlan {
  /// Another window took the request (it shows the folder): exit at once.
  bool handedOff = false;
  /// The folder the new window binds; "" for a window without a project.
  std::string folder;
};

/// The decision made before anything is created: hand a folder that another window shows over to
/// it, or choose the new window's folder (the given one, else the last project unless another
/// window shows it).
StartPlan decideStart(const CommandLine& commandLine);

/// The script that runs before the page's own scripts in every document.
std::string startScript(int port, const std::string& rawToken);

/// The page's address on the window's own server, as browser mode gives it out.
std::string startUrl(int port);

/// The same page as the desktop window loads it: the folder itself, which spares the redirect
/// the server answers /index.html with.
std::string windowStartUrl(int port);

}  // namespace vantle
