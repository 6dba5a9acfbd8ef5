#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// Per-user application data folder: $XDG_DATA_HOME/Viewer, default ~/.local/share/Viewer.
std::string appDataDir();
/// The POSIX rule as a pure function (a relative XDG_DATA_HOME is ignored, as XDG says).
std::string posixAppDataDir(std::string_view xdgDataHome, std::string_view home);
/// The Windows rule: LOCALAPPDATA\Viewer, else home\AppData\Local\Viewer (normal form).
std::string windowsAppDataDir(std::string_view localAppData, std::string_view home);

std::string stateFilePath();
std::string langSettingFilePath();

/// The last project a window showed, normalized; empty when missing or unreadable.
std::string loadLastOpenedRoot();
/// Remembers the last project; failures are ignored.
void saveLastOpenedRoot(std::string_view rootPath);

/// Stores the interface-language setting when it is one of "system" and the eight languages;
/// anything else is ignored. Failures are ignored.
void saveAppLangSetting(std::string_view setting);

/// The interface language to use now: the stored language when it is supported, otherwise the
/// operating system's. Resolved afresh at every call.
std::string resolveAppLocale();

}  // namespace vantle
