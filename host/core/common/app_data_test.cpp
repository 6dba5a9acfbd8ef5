/*
 * Tests the folder rules as pure functions, and the state and language files against a temporary
 * home. The fixture points HOME and XDG_DATA_HOME into a fresh TempDir and pins the locale
 * variables, so the results do not depend on the machine's own settings.
 */
#include "core/common/app_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

class AppDataTest : public ::testing::Test {
 protected:
  TempDir home;
  // These are declared after home, so home.path() already exists when they are constructed.
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  ScopedEnv langEnv{"LANG", "ja_JP.UTF-8"};
  ScopedEnv lcAllEnv{"LC_ALL", ""};
  ScopedEnv lcMsgEnv{"LC_MESSAGES", ""};
  ScopedEnv languageEnv{"LANGUAGE", ""};
};

TEST(AppDataDir, FolderRules) {
  EXPECT_EQ(posixAppDataDir("/x/data", "/home/me"), "/x/data/Viewer");
  EXPECT_EQ(posixAppDataDir("", "/home/me"), "/home/me/.local/share/Viewer");
  EXPECT_EQ(posixAppDataDir("relative/data", "/home/me"), "/home/me/.local/share/Viewer");
  EXPECT_EQ(windowsAppDataDir("C:\\Users\\me\\AppData\\Local", "C:\\Users\\me"),
            "C:/Users/me/AppData/Local/Viewer");
  // A lowercase drive letter comes back uppercase, and backslashes become slashes.
  EXPECT_EQ(windowsAppDataDir("", "c:\\Users\\me"), "C:/Users/me/AppData/Local/Viewer");
}

TEST_F(AppDataTest, LastOpenedRootRoundTripsNormalized) {
  EXPECT_EQ(loadLastOpenedRoot(), "");
  saveLastOpenedRoot("/srv/./proj/");
  // The file is indented by two spaces and holds the normalized path.
  EXPECT_EQ(slurp(home / "data/Viewer/state.json"), "{\n  \"lastOpenedRoot\": \"/srv/proj\"\n}");
  EXPECT_EQ(loadLastOpenedRoot(), "/srv/proj");
  struct stat st {};
  ASSERT_EQ(::stat((home / "data/Viewer/state.json").c_str(), &st), 0);
  // 0644 survives the process umask because writeFileAtomic sets the mode with fchmod.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AppDataTest, MalformedStateReadsAsNoProject) {
  // Each content hits a different early return in loadLastOpenedRoot.
  for (const char* content : {"not json", "[]", "{\"lastOpenedRoot\": 5}", "{}"}) {
    home.write("data/Viewer/state.json", content);
    EXPECT_EQ(loadLastOpenedRoot(), "") << content;
  }
}

TEST_F(AppDataTest, LanguageSettingAndResolution) {
  EXPECT_EQ(resolveAppLocale(), "ja");  // no file: the system language
  saveAppLangSetting("de");
  EXPECT_EQ(slurp(home / "data/Viewer/ui_lang.txt"), "de");
  EXPECT_EQ(resolveAppLocale(), "de");
  saveAppLangSetting("pt");  // ignored
  EXPECT_EQ(slurp(home / "data/Viewer/ui_lang.txt"), "de");
  saveAppLangSetting("system");
  EXPECT_EQ(slurp(home / "data/Viewer/ui_lang.txt"), "system");
  EXPECT_EQ(resolveAppLocale(), "ja");

  home.write("data/Viewer/ui_lang.txt", "ko\n");
  EXPECT_EQ(resolveAppLocale(), "ko");
  // Locale matching is case-sensitive.
  home.write("data/Viewer/ui_lang.txt", "ZH");
  EXPECT_EQ(resolveAppLocale(), "ja");
}

}  // namespace
}  // namespace vantle
