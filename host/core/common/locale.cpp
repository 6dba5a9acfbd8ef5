/*
 * Maps what the platform reports about the user's language to one of the interface language codes,
 * with "en" for anything unsupported. Windows language identifiers are split into primary and
 * sublanguage parts. POSIX names are lowercased and stripped of codeset and modifier before
 * language and territory are compared. Only Chinese looks at the territory. systemDefaultLocale
 * reads the environment and hands the values to localeFromPosixEnv.
 */
#include "core/common/locale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vantle {
namespace {

constexpr uint16_t kLangChinese = 0x04;
constexpr uint16_t kSubLangChinaPrc = 0x02;
constexpr uint16_t kSubLangSingapore = 0x04;
constexpr uint16_t kSubLangNeutral = 0x00;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "zh_TW.UTF-8@x" -> language "zh", territory "tw"; "-" is accepted like "_".
std::string localeFromPosixName(std::string_view name) {
  // "zh_TW.UTF-8@x" gives base "zh_tw", language "zh" and territory "tw". A name without '.' or
  // '@' is kept whole, since substr takes npos as the end.
  const auto stop = name.find_first_of(".@");
  std::string base = lower(name.substr(0, stop));
  const auto sep = base.find_first_of("_-");
  const std::string language = base.substr(0, sep);
  const std::string territory = sep == std::string::npos ? "" : base.substr(sep + 1);
  if (language == "zh") {
    // "hant" covers script-style names such as "zh-Hant" once lowercased.
    return (territory == "tw" || territory == "hk" || territory == "mo" || territory == "hant")
               ? "zh-TW"
               : "zh";
  }
  for (const char* supported : {"de", "es", "fr", "ja", "ko"}) {
    if (language == supported) return supported;
  }
  return "en";
}

std::string_view envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, so it is treated like a variable set to "".
  return v == nullptr ? std::string_view() : std::string_view(v);
}

}  // namespace

bool isSupportedLocale(std::string_view s) {
  return std::any_of(std::begin(kInterfaceLanguages), std::end(kInterfaceLanguages),
                     [&](const char* l) { return s == l; });
}

std::string localeFromWindowsLangId(uint16_t langId) {
  // 0x0404 gives primary 0x04 (low 10 bits) and sub 0x01 (bits 10 to 15), so it maps to "zh-TW".
  const uint16_t primary = langId & 0x3FF;
  const uint16_t sub = (langId >> 10) & 0x3F;
  switch (primary) {
    case kLangChinese:
      // Only China, Singapore and neutral give simplified Chinese; every other Chinese sublanguage
      // gives "zh-TW".
      return (sub == kSubLangChinaPrc || sub == kSubLangSingapore || sub == kSubLangNeutral)
                 ? "zh"
                 : "zh-TW";
    case 0x07:
      return "de";
    case 0x0A:
      return "es";
    case 0x0C:
      return "fr";
    case 0x11:
      return "ja";
    case 0x12:
      return "ko";
    default:
      return "en";
  }
}

std::string localeFromPosixEnv(std::string_view language, std::string_view lcAll,
                               std::string_view lcMessages, std::string_view lang) {
  // LANGUAGE is a priority list; it only counts when a real locale is set (as gettext does).
  const std::string_view effective = !lcAll.empty()        ? lcAll
                                     : !lcMessages.empty() ? lcMessages
                                                           : lang;
  if (!language.empty() && !effective.empty() && effective != "C" && effective != "POSIX") {
    // Only the first colon-separated entry is mapped; if it is unsupported the result is "en", and
    // later entries are not tried.
    return localeFromPosixName(language.substr(0, language.find(':')));
  }
  if (effective.empty()) return "en";
  return localeFromPosixName(effective);
}

std::string systemDefaultLocale() {
  return localeFromPosixEnv(envOrEmpty("LANGUAGE"), envOrEmpty("LC_ALL"), envOrEmpty("LC_MESSAGES"),
                            envOrEmpty("LANG"));
}

}  // namespace vantle
