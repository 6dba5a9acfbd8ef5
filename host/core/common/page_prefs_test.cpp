/*
 * Runs with HOME and XDG_DATA_HOME pointed into a temporary directory, so the prefs file lands in
 * a scratch location. The tests check setting, removing and ignoring values. They check that
 * damaged or foreign files read as empty and are replaced on the next write. They check that
 * forked writers running at once keep each other's keys.
 */
#include "core/common/page_prefs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class PagePrefsTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
};

TEST_F(PagePrefsTest, SetsRemovesAndKeepsOtherKeys) {
  EXPECT_EQ(loadPagePrefs(), nlohmann::json::object());
  ASSERT_TRUE(updatePagePrefs({{"a", "1"}, {"b", "2"}}));
  // "b" is removed, "c" is set, and the number "n" and the object "o" are ignored.
  ASSERT_TRUE(updatePagePrefs({{"b", nullptr}, {"c", "3"}, {"n", 5}, {"o", {{"x", 1}}}}));
  EXPECT_EQ(loadPagePrefs(), (nlohmann::json{{"a", "1"}, {"c", "3"}}));
  // The file sits under XDG_DATA_HOME in a "Viewer" folder.
  EXPECT_EQ(pagePrefsFilePath(), home / "data/Viewer/page_prefs.json");
  EXPECT_FALSE(updatePagePrefs(nlohmann::json::array()));
}

TEST_F(PagePrefsTest, UnreadableOrForeignFilesCountAsEmpty) {
  // Of these four texts, only the last has a string entry ("b"); its number "a" is dropped.
  for (const char* text : {"not json", "[1,2]", "\"x\"", "{\"a\":1,\"b\":\"ok\"}"}) {
    home.write("data/Viewer/page_prefs.json", text);
    const auto prefs = loadPagePrefs();
    EXPECT_TRUE(prefs.is_object()) << text;
    EXPECT_EQ(prefs.contains("b"), std::string(text).find("ok") != std::string::npos) << text;
    EXPECT_FALSE(prefs.contains("a")) << text;
  }
  // A damaged file is replaced by a sound one at the next write.
  home.write("data/Viewer/page_prefs.json", "{broken");
  ASSERT_TRUE(updatePagePrefs({{"k", "v"}}));
  EXPECT_EQ(loadPagePrefs(), (nlohmann::json{{"k", "v"}}));
}

// Windows are separate processes: many writing their own keys at once lose none of them.
TEST_F(PagePrefsTest, ConcurrentWritersKeepEachOthersKeys) {
  // 6 processes each write their own key 20 times, contending for the lock.
  constexpr int kWriters = 6;
  constexpr int kRounds = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves with _exit, which skips atexit handlers and static destructors, so the test
    // framework's state is not torn down in the child.
    if (pid == 0) {
      bool ok = true;
      for (int r = 0; r < kRounds; ++r) {
        // The update comes before && ok, so a failed round does not skip the later updates.
        ok = updatePagePrefs({{"w" + std::to_string(w), std::to_string(r)}}) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto prefs = loadPagePrefs();
  for (int w = 0; w < kWriters; ++w) {
    // Each writer's rounds run in order, so its key must end at the last round's value, "19".
    EXPECT_EQ(prefs.value("w" + std::to_string(w), ""), std::to_string(kRounds - 1));
  }
}

}  // namespace
}  // namespace vantle
