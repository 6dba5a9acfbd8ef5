/*
 * Checks window titles: the no-project title for each language and for unknown locales, and the
 * parent suffix for folder names shared regardless of case.
 */
#include "core/instances/window_list.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(WindowList, NoProjectTitlesInEveryLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "Vantle \u2014 No Project Open"},
      {"xx", "Vantle \u2014 No Project Open"},
      {"de", "Vantle \u2014 Kein Projekt ge\u00f6ffnet"},
      {"es", "Vantle \u2014 Ning\u00fan proyecto abierto"},
      {"fr", "Vantle \u2014 Aucun projet ouvert"},
      {"ja", "Vantle \u2014 \u30d7\u30ed\u30b8\u30a7\u30af\u30c8\u672a\u9078\u629e"},
      {"ko", "Vantle \u2014 \uc5f4\ub9b0 \ud504\ub85c\uc81d\ud2b8 \uc5c6\uc74c"},
      {"zh", "Sorwick \u2014 \u672a\u6253\u5f00\u9879\u76ee"},
      {"zh-TW", "Sorwick \u2014 \u672a\u958b\u555f\u5c08\u6848"},
  };
  for (const auto& [locale, title] : cases)
    EXPECT_EQ(noProjectWindowTitle(locale), title) << locale;
}

TEST(WindowList, SharedFolderNamesGetTheirParentIgnoringCase) {
  // Three roots share the lower-cased name "app", so each gets its parent's name; for "/app" that
  // parent is "/", shown as is. "unique" stays bare, and the empty root gets the "de" no-project
  // title.
  const std::vector<InstanceInfo> live = {
      {10, 1, "/d/a/app", 0, ""},  {20, 1, "/e/b/App", 0, ""}, {30, 1, "/app", 0, ""},
      {40, 1, "/w/unique", 0, ""}, {50, 1, "", 0, ""},
  };
  const auto entries = windowEntries(live, 40, "de");
  std::vector<std::string> titles;
  for (const auto& e : entries) titles.push_back(e.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"app \u2014 a", "App \u2014 b", "app \u2014 /", "unique",
                                      "Vantle \u2014 Kein Projekt ge\u00f6ffnet"}));
  // Only the entry whose pid equals selfPid, 40, is current.
  EXPECT_TRUE(entries[3].isCurrent);
  EXPECT_FALSE(entries[0].isCurrent);
  EXPECT_EQ(
      windowEntriesJson(entries)[0],
      (nlohmann::json{
          {"pid", 10}, {"title", "app \u2014 a"}, {"rootPath", "/d/a/app"}, {"isCurrent", false}}));
}

TEST(WindowList, NonAsciiNamesCompareLowerCased) {
  // The two names differ only in the case of a non-ASCII letter, so lowerCase must fold it for
  // both to count as shared and get their parents.
  const std::vector<InstanceInfo> live = {{1, 1, "/x/\u00c9t\u00e9", 0, ""},
                                          {2, 1, "/y/\u00e9t\u00e9", 0, ""}};
  const auto entries = windowEntries(live, 1, "en");
  EXPECT_EQ(entries[0].title, "\u00c9t\u00e9 \u2014 x");
  EXPECT_EQ(entries[1].title, "\u00e9t\u00e9 \u2014 y");
}

}  // namespace
}  // namespace vantle
