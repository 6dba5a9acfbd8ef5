/*
 * Tests the in-process startup choices: which folder and flags parseCommandLine takes from
 * arguments, and when decideStart hands a folder to a recorded window, opens the folder itself, or
 * reopens the last project. Each test gets a fresh home and XDG data folder, so records and the
 * saved last project don't carry over between tests. FakeWindow writes a record and logs the
 * requests sent to it.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/common/app_data.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::FakeWindow;
using testing::ScopedEnv;
using testing::TempDir;

class StartupTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
};

TEST_F(StartupTest, CommandLineTakesTheFirstExistingFolder) {
  const std::string a = home.mkdir("a");
  const std::string b = home.mkdir("b");
  home.write("file.txt", "x");
  // A missing path, a plain file and the unknown -x are skipped; the first existing folder, a,
  // wins over b.
  const auto cl = parseCommandLine({"-x", home / "nothing", home / "file.txt", a, b});
  EXPECT_EQ(cl.folder, a);
  EXPECT_FALSE(cl.background);
  EXPECT_FALSE(cl.newWindow);
  EXPECT_FALSE(cl.browser);
}

TEST_F(StartupTest, OptionsAreWholeArguments) {
  struct Case {
    std::vector<std::string> args;
    bool background, newWindow, browser, openPage;
  };
  // Options match only as whole, exact arguments: a different case, an =value suffix, a single
  // dash or a trailing space leaves every flag false.
  const std::vector<Case> cases = {
      {{"--background"}, true, false, false, false},
      {{"--new-window", "--background"}, true, true, false, false},
      {{"--browser", "--open-page"}, false, false, true, true},
      {{"--Background", "--background=1", "-background", "--new-window "},
       false,
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    const auto cl = parseCommandLine(c.args);
    EXPECT_EQ(cl.background, c.background) << c.args[0];
    EXPECT_EQ(cl.newWindow, c.newWindow) << c.args[0];
    EXPECT_EQ(cl.browser, c.browser) << c.args[0];
    EXPECT_EQ(cl.openPage, c.openPage) << c.args[0];
    EXPECT_EQ(cl.folder, "");
  }
}

TEST_F(StartupTest, FoldersAreExpandedAndMadeAbsolute) {
  const std::string proj = home.mkdir("src/proj");
  // ~ is expanded, and "." and a trailing slash are dropped.
  EXPECT_EQ(parseCommandLine({"~/src/./proj/"}).folder, proj);
  EXPECT_EQ(parseCommandLine({"~"}).folder, home.path());
  const std::string rel = std::filesystem::relative(proj).string();
  ASSERT_NE(rel.front(), '/');
  // A relative path is resolved against the current directory.
  EXPECT_EQ(parseCommandLine({rel}).folder, proj);
}

TEST_F(StartupTest, AFolderShownElsewhereIsHandedOver) {
  const std::string proj = home.mkdir("proj");
  FakeWindow other(900501, proj);
  other.writeRecord();

  const auto plan = decideStart(parseCommandLine({proj}));
  EXPECT_TRUE(plan.handedOff);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].path, "/focus");

  // --background still hands off but sends no /focus.
  EXPECT_TRUE(decideStart(parseCommandLine({"--background", proj})).handedOff);
  EXPECT_EQ(other.requests().size(), 1u);  // not focused

  // --new-window opens the folder itself and asks nothing of the other window.
  const auto second = decideStart(parseCommandLine({"--new-window", proj}));
  EXPECT_FALSE(second.handedOff);
  EXPECT_EQ(second.folder, proj);
  EXPECT_EQ(other.requests().size(), 1u);

  const std::string free = home.mkdir("free");
  EXPECT_EQ(decideStart(parseCommandLine({free})).folder, free);
}

TEST_F(StartupTest, WithoutAFolderTheLastProjectReturnsUnlessShownElsewhere) {
  const std::string last = home.mkdir("last");
  EXPECT_EQ(decideStart(parseCommandLine({})).folder, "");
  saveLastOpenedRoot(last);
  EXPECT_EQ(decideStart(parseCommandLine({})).folder, last);
  // --new-window ignores the saved last project.
  EXPECT_EQ(decideStart(parseCommandLine({"--new-window"})).folder, "");
  {
    FakeWindow other(900502, last);
    other.writeRecord();
    // When another window shows the last project, startup neither hands off nor reopens it, and
    // sends that window nothing.
    const auto plan = decideStart(parseCommandLine({}));
    EXPECT_FALSE(plan.handedOff);
    EXPECT_EQ(plan.folder, "");
    EXPECT_TRUE(other.requests().empty());
  }
  // A saved folder that no longer exists is ignored.
  saveLastOpenedRoot(home / "deleted");
  EXPECT_EQ(decideStart(parseCommandLine({})).folder, "");
}

TEST(StartScript, DefinesThePlatformAndTheRawBase) {
  // The raw base carries the port and token, with the path left to be appended.
  EXPECT_EQ(startScript(43210, "0123abcd"),
            "window.__VIEWER_PLATFORM__ = 'linux'; window.__VIEWER_RAW_BASE__ = "
            "'http://127.0.0.1:43210/__viewer_raw?t=0123abcd&path=';");
  EXPECT_EQ(startUrl(43210), "http://127.0.0.1:43210/index.html");
  EXPECT_EQ(windowStartUrl(43210), "http://127.0.0.1:43210/");
}

}  // namespace
}  // namespace vantle
