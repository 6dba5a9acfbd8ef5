#pragma once

// The search path and environment under which language servers and their installers are looked
// up and started. A program started from the desktop often lacks the folders where developer
// tools live, so the user-level tool folders and the language-server cache go first.

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

struct LspToolEnv {
  std::vector<std::string> env;  // "NAME=value" entries, PATH carrying searchPath
  std::string searchPath;        // folders separated by ":"
};

/// What the enriched environment is made from; the process's own values by default.
struct LspToolEnvInputs {
  std::string cacheDir;
  std::string home;
  std::string javaHome;
  std::vector<std::string> environ;  // "NAME=value" entries in order
};

/// The tool folders, in order, before the entries of PATH.
std::vector<std::string> lspToolFolders(const LspToolEnvInputs& in);

/// Tool folders then PATH: entries trimmed, empty ones dropped, duplicates dropped (first kept).
/// The environment is the given one with its first PATH entry replaced by the search path and
/// later ones dropped, or the search path appended when there was none.
LspToolEnv enrichedLspEnvFrom(const LspToolEnvInputs& in);

/// The same from this process's environment, home folder and language-server cache; computed
/// afresh at every call.
LspToolEnv enrichedLspEnv();

/// First executable regular file called name in the folders of searchPath, in order; "" when
/// none. A folder bearing the name is skipped.
std::string findWinExecutable(std::string_view name, std::string_view searchPath);

/// Whether path names a regular file (following links), executable or not.
bool isRegularFile(const std::string& path);

}  // namespace vantle
