/*
 * Builds the environment in which servers and installers run. Fixed tool folders come first (the
 * cache, the home tool folders, JAVA_HOME's bin folder and the system Go folder), then the folders
 * of the first PATH entry. All of them are trimmed and deduplicated into one search path, which
 * replaces PATH in a copy of the environment. Executables are then looked up by bare name along
 * such a path.
 */
#include "core/lsp/tool_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <unordered_set>

#include "core/common/paths.h"
#include "core/lsp/lsp_cache.h"

extern char** environ;

namespace vantle {
namespace {

constexpr char kSearchPathSeparator = ':';
constexpr std::string_view kPathName = "PATH";
// Where the Go distribution's own installer puts its tools.
constexpr std::string_view kSystemGoBin = "/usr/local/go/bin";

// Only space, tab, CR and LF count as blank.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Always returns at least one element: "" gives {""} and "a::b" gives {"a", "", "b"}. Callers skip
// the empty ones, and the views point into list.
std::vector<std::string_view> splitFolders(std::string_view list) {
  std::vector<std::string_view> out;
  while (true) {
    const size_t sep = list.find(kSearchPathSeparator);
    out.push_back(list.substr(0, sep));
    if (sep == std::string_view::npos) return out;
    list.remove_prefix(sep + 1);
  }
}

// The match is case-sensitive on the exact "PATH=" prefix, so "Path=/p" and "PATHX=/x" are other
// variables, and a bare "PATH" without '=' does not match.
bool isPathEntry(std::string_view entry) {
  return entry.size() > kPathName.size() && entry.substr(0, kPathName.size()) == kPathName &&
         entry[kPathName.size()] == '=';
}

// An unset variable and one set to an empty value both give "".
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::vector<std::string> lspToolFolders(const LspToolEnvInputs& in) {
  std::vector<std::string> folders = {joinPath(in.cacheDir, "bin"),
                                      joinPath(in.cacheDir, "node_modules/.bin")};
  // Without a home folder the four user-level folders are left out, not added relative to "".
  if (!in.home.empty()) {
    for (const char* sub : {".local/bin", "go/bin", ".cargo/bin", ".dotnet/tools"}) {
      folders.push_back(joinPath(in.home, sub));
    }
  }
  if (!in.javaHome.empty()) folders.push_back(joinPath(in.javaHome, "bin"));
  // The system Go folder is always added, last among the tool folders, whether or not it exists.
  folders.emplace_back(kSystemGoBin);
  return folders;
}

LspToolEnv enrichedLspEnvFrom(const LspToolEnvInputs& in) {
  std::vector<std::string> candidates = lspToolFolders(in);
  for (const std::string& entry : in.environ) {
    if (!isPathEntry(entry)) continue;
    for (std::string_view folder :
         splitFolders(std::string_view(entry).substr(kPathName.size() + 1))) {
      candidates.emplace_back(folder);
    }
    // Only the first PATH entry adds folders; any later ones are ignored.
    break;
  }
  LspToolEnv out;
  std::unordered_set<std::string> seen;
  for (const std::string& c : candidates) {
    const std::string folder(trimmed(c));
    // Duplicates are compared as exact strings after trimming, so "/opt/X" and "/opt/x" both stay,
    // and a PATH folder equal to a tool folder is dropped.
    if (folder.empty() || !seen.insert(folder).second) continue;
    if (!out.searchPath.empty()) out.searchPath += kSearchPathSeparator;
    out.searchPath += folder;
  }
  const std::string pathEntry = std::string(kPathName) + "=" + out.searchPath;
  bool placed = false;
  for (const std::string& entry : in.environ) {
    // The new PATH takes the place of the first PATH entry and later PATH entries vanish, so the
    // order of other variables is kept.
    if (isPathEntry(entry)) {
      if (!placed) out.env.push_back(pathEntry);
      placed = true;
      continue;
    }
    out.env.push_back(entry);
  }
  // When there was no PATH entry, it is added at the end.
  if (!placed) out.env.push_back(pathEntry);
  return out;
}

LspToolEnv enrichedLspEnv() {
  LspToolEnvInputs in;
  in.cacheDir = lspCacheDir();
  in.home = homeDir();
  in.javaHome = envValue("JAVA_HOME");
  // A null environ gives an empty list instead of a crash.
  for (char** e = environ; e && *e; ++e) in.environ.emplace_back(*e);
  return enrichedLspEnvFrom(in);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string findWinExecutable(std::string_view name, std::string_view searchPath) {
  // A name containing '/' is refused outright, so only bare names are ever searched.
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (std::string_view folder : splitFolders(searchPath)) {
    folder = trimmed(folder);
    if (folder.empty()) continue;
    const std::string candidate = joinPath(folder, name);
    // A folder with that name fails the regular-file test, and a non-executable file fails
    // access(X_OK); both cases move on to the next folder.
    if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace vantle
