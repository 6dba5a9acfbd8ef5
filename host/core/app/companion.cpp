/*
 * Puts the command-line companion on disk and reports its launcher path, and reads the record of
 * the last MCP client. ensureExtractedCLIFrom first looks for an installed launcher in a "bin"
 * folder beside the executable. Failing that, it writes each embedded "cli_bin/" file into a
 * per-user bin folder, along with a file holding the executable's path. It skips any file whose
 * content and mode already match. ensureExtractedCLI supplies the real executable path, embedded
 * files and folders. mcpOnboardingInfo reads last_mcp_client.json leniently: anything unreadable
 * leaves a null name and a time of 0.
 */
#include "core/app/companion.h"

#include <sys/stat.h>

#include <cmath>

#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/json_input.h"
#include "core/common/paths.h"
#include "platform/process.h"

namespace vantle {
namespace {

constexpr std::string_view kCliPrefix = "cli_bin/";
constexpr const char* kMainLauncher = "vantle";
// Launchers that mark a companion installed beside the program, in the order they are tried.
constexpr const char* kInstalledLaunchers[] = {"vantle", "sorwick", "viewer"};
// Companion files are made executable; the host-path file only needs to be readable.
constexpr mode_t kCompanionFileMode = 0755;
constexpr mode_t kHostPathFileMode = 0644;

// Only a regular file counts, so a folder or a missing path is passed over and the next name is
// tried.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// E.g. "/opt/x/app" gives "/opt/x", and a path with no slash gives ".".
std::string parentDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Every start extracts the companion; a file that is already as it should be is left alone, so
// a start costs no writes and syncs beside the page's start-up and the project's first scan.
void writeUnlessSame(const std::string& path, std::string_view data, mode_t mode) {
  struct stat st {};
  // The mode must match in all 07777 bits, and the size is compared first, so the file is read
  // only when sizes agree; a wrong mode alone forces a rewrite.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
      static_cast<size_t>(st.st_size) == data.size() && readWholeFile(path) == data) {
    return;
  }
  writeFileAtomic(path, data, mode);
}

}  // namespace

std::string ensureExtractedCLIFrom(const std::string& exePath, std::span<const EmbeddedFile> files,
                                   const std::string& home, const std::string& appData) {
  // Without an executable path, both the installed lookup and the host-path file are skipped.
  if (!exePath.empty()) {
    const std::string besideBin = joinPath(parentDir(exePath), "bin");
    for (const char* name : kInstalledLaunchers) {
      const std::string candidate = joinPath(besideBin, name);
      if (isRegularFile(candidate)) return normPath(candidate);
    }
  }
  // E.g. home "/h" gives "/h/.viewer/bin"; with an empty home the app data folder's own "bin" is
  // used.
  const std::string base = home.empty() ? appData : joinPath(home, ".viewer");
  const std::string binDir = joinPath(base, "bin");
  ensureDir(binDir);
  for (const auto& file : files) {
    // Entries outside "cli_bin/" (page files, scripts) are never written here.
    if (file.path.substr(0, kCliPrefix.size()) != kCliPrefix) continue;
    const std::string rel(file.path.substr(kCliPrefix.size()));
    const std::string target = joinPath(binDir, rel);
    if (rel.find('/') != std::string::npos && ensureDir(parentDir(target))) continue;
    writeUnlessSame(target, file.data, kCompanionFileMode);
  }
  if (!exePath.empty()) {
    // The file holds the executable path as its whole content, with no trailing newline.
    writeUnlessSame(joinPath(binDir, kHostPathFileName), exePath, kHostPathFileMode);
  }
  // Returned whether or not the writes above succeeded.
  return normPath(joinPath(binDir, kMainLauncher));
}

std::string ensureExtractedCLI() {
  return ensureExtractedCLIFrom(runningExecutablePath().value_or(""), embeddedFiles(), homeDir(),
                                appDataDir());
}

nlohmann::json mcpOnboardingInfo(const std::string& cliPath) {
  nlohmann::json lastClientName = nullptr;
  int64_t lastConnectedAt = 0;
  // A missing or unparsable file, or any JSON that is not an object, leaves name null and time 0.
  if (const auto text = readWholeFile(joinPath(appDataDir(), "last_mcp_client.json"))) {
    const auto doc = parseJsonValue(*text);
    if (doc.is_object()) {
      const auto name = doc.find("clientName");
      // An empty or non-string name stays null.
      if (name != doc.end() && name->is_string() && !name->get<std::string>().empty()) {
        lastClientName = *name;
      }
      const auto at = doc.find("connectedAt");
      if (at != doc.end() && at->is_number()) {
        // A fractional time is truncated, e.g. 1700000000999.75 becomes 1700000000999; the 9.2e18
        // bound keeps the cast inside int64_t.
        if (at->is_number_float()) {
          const double d = std::trunc(at->get<double>());
          // Out-of-range values count as unknown rather than overflowing.
          if (std::isfinite(d) && std::fabs(d) < 9.2e18) lastConnectedAt = static_cast<int64_t>(d);
        } else {
          lastConnectedAt = at->get<int64_t>();
        }
      }
    }
  }
  return {{"cliPath", cliPath},
          {"lastClientName", lastClientName},
          {"lastConnectedAt", lastConnectedAt}};
}

}  // namespace vantle
