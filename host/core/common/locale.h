#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

/// The eight interface languages.
inline constexpr const char* kInterfaceLanguages[] = {"en", "zh", "zh-TW", "ja",
                                                      "ko", "de", "es",    "fr"};

/// Whether s is exactly one of the eight interface languages (case-sensitive).
bool isSupportedLocale(std::string_view s);

/// Maps a Windows UI language identifier (primary language in the low 10 bits, sublanguage above).
std::string localeFromWindowsLangId(uint16_t langId);

/// Maps the POSIX locale variables, first non-empty wins in this order: LANGUAGE (its first
/// colon-separated entry), LC_ALL, LC_MESSAGES, LANG.
std::string localeFromPosixEnv(std::string_view language, std::string_view lcAll,
                               std::string_view lcMessages, std::string_view lang);

/// The operating system's interface language for the current user.
std::string systemDefaultLocale();

}  // namespace vantle
