/*
 * Locates the per-user data folder and keeps two small files there: state.json for the last opened
 * project and ui_lang.txt for the interface-language setting. Paths are rebuilt from the
 * environment at every call. Readers treat a missing or malformed file as no value, and writers
 * create the folder first and drop any failure.
 */
#include "core/common/app_data.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/common/file_io.h"
#include "core/common/json_input.h"
#include "core/common/locale.h"
#include "core/common/paths.h"

namespace vantle {
namespace {

constexpr std::string_view kAppFolderName = "Viewer";

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

// Absolute means only a leading '/'. Anything else falls back to home/.local/share.
std::string posixAppDataDir(std::string_view xdgDataHome, std::string_view home) {
  if (!xdgDataHome.empty() && xdgDataHome.front() == '/') {
    return joinPath(normPathFor(xdgDataHome, PathFlavor::Posix), kAppFolderName);
  }
  return joinPath(normPathFor(joinPath(home, ".local/share"), PathFlavor::Posix), kAppFolderName);
}

std::string windowsAppDataDir(std::string_view localAppData, std::string_view home) {
  if (!localAppData.empty()) {
    return normPathFor(joinPath(localAppData, kAppFolderName), PathFlavor::Windows);
  }
  return normPathFor(joinPath(home, "AppData/Local/Viewer"), PathFlavor::Windows);
}

std::string appDataDir() {
  return posixAppDataDir(envOrEmpty("XDG_DATA_HOME"), homeDir());
}

std::string stateFilePath() {
  return joinPath(appDataDir(), "state.json");
}

std::string langSettingFilePath() {
  return joinPath(appDataDir(), "ui_lang.txt");
}

// Each failure, from a missing file to a non-string key, gives "". The stored path is normalized
// again when read.
std::string loadLastOpenedRoot() {
  const auto text = readWholeFile(stateFilePath());
  if (!text) return "";
  const auto doc = parseJsonValue(*text);
  if (!doc.is_object()) return "";
  const auto it = doc.find("lastOpenedRoot");
  if (it == doc.end() || !it->is_string()) return "";
  return normPath(it->get<std::string>());
}

// ensureDir's error_code tests true on failure. The replace handler keeps invalid UTF-8 in the
// path from making dump throw.
void saveLastOpenedRoot(std::string_view rootPath) {
  if (ensureDir(appDataDir())) return;
  const nlohmann::ordered_json doc = {{"lastOpenedRoot", normPath(rootPath)}};
  writeFileAtomic(stateFilePath(),
                  doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void saveAppLangSetting(std::string_view setting) {
  if (setting != "system" && !isSupportedLocale(setting)) return;
  if (ensureDir(appDataDir())) return;
  writeFileAtomic(langSettingFilePath(), setting);
}

// An exact match after trimming is needed: "ko\n" is taken, while "ZH" and "system" fall through
// to the system language.
std::string resolveAppLocale() {
  if (const auto text = readWholeFile(langSettingFilePath())) {
    const std::string value = trimmed(*text);
    if (isSupportedLocale(value)) return value;
  }
  return systemDefaultLocale();
}

}  // namespace vantle
