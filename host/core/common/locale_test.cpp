/*
 * Tests the Windows identifier mapping across Chinese sublanguages and other primaries. Tests the
 * POSIX variable priority, codeset and modifier stripping, and the rule that LANGUAGE is ignored
 * under the C locale. Tests exact, case-sensitive matching of supported codes.
 */
#include "core/common/locale.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

// Puts the sublanguage above the low 10 bits, e.g. langId(0x04, 0x01) is 0x0404.
uint16_t langId(uint16_t primary, uint16_t sub) {
  return static_cast<uint16_t>(primary | (sub << 10));
}

TEST(LocaleFromWindowsLangId, MapsPrimaryAndSubLanguage) {
  const std::pair<uint16_t, const char*> cases[] = {
      {langId(0x04, 0x02), "zh"},     // China
      {langId(0x04, 0x04), "zh"},     // Singapore
      {langId(0x04, 0x00), "zh"},     // neutral
      {langId(0x04, 0x01), "zh-TW"},  // Taiwan
      {langId(0x04, 0x03), "zh-TW"},  // Hong Kong
      {langId(0x04, 0x05), "zh-TW"},  // Macao
      {langId(0x07, 0x01), "de"},    {langId(0x0A, 0x03), "es"},
      {langId(0x0C, 0x01), "fr"},    {langId(0x11, 0x01), "ja"},
      {langId(0x12, 0x01), "ko"},    {langId(0x16, 0x01), "en"},  // Portuguese
      {langId(0x09, 0x01), "en"},
  };
  for (const auto& [id, expected] : cases) {
    EXPECT_EQ(localeFromWindowsLangId(id), expected) << std::hex << id;
  }
}

TEST(LocaleFromPosixEnv, MapsLocaleNamesInPriorityOrder) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang, *expected;
  };
  // Each row gives LANGUAGE, LC_ALL, LC_MESSAGES, LANG and the expected code. The later rows show
  // LC_ALL beating LC_MESSAGES, which beats LANG.
  const Case cases[] = {
      {"", "", "", "zh_CN.UTF-8", "zh"},
      {"", "", "", "zh_SG", "zh"},
      {"", "", "", "zh", "zh"},
      {"", "", "", "zh_TW.UTF-8", "zh-TW"},
      {"", "", "", "zh_HK.UTF-8", "zh-TW"},
      {"", "", "", "zh_MO", "zh-TW"},
      {"", "", "", "de_AT.UTF-8", "de"},
      {"", "", "", "pt_BR.UTF-8", "en"},
      {"", "", "", "C", "en"},
      {"", "", "", "", "en"},
      {"", "fr_FR.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", "fr"},
      {"", "", "ja_JP.UTF-8", "de_DE.UTF-8", "ja"},
      {"ko:en", "", "", "en_US.UTF-8", "ko"},
      {"ko", "", "", "C", "en"},  // LANGUAGE is ignored under the C locale
      {"", "", "", "es_ES@euro", "es"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localeFromPosixEnv(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
        << c.language << "|" << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}

TEST(IsSupportedLocale, ExactMatchOnly) {
  EXPECT_TRUE(isSupportedLocale("zh-TW"));
  // Matching is case-sensitive, so "ZH" is refused although "zh" is supported.
  EXPECT_FALSE(isSupportedLocale("ZH"));
  EXPECT_FALSE(isSupportedLocale("system"));
  EXPECT_FALSE(isSupportedLocale("pt"));
}

}  // namespace
}  // namespace vantle
