/*
 * Table tests pin down the normal form of each flavour, then tilde expansion, folder comparison
 * and root names. The flavour is passed explicitly, so one host checks the Windows rules too, and
 * only expandTildeWin reads the real environment.
 */
#include "core/common/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

TEST(NormPath, PosixCleansLexically) {
  // A root swallows surplus "..", a relative path keeps it, and a relative path that cancels out
  // becomes ".".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/a/b/../c/./d/", "/a/c/d"},
      {"//a///b", "/a/b"},
      {"/..", "/"},
      {"/../x", "/x"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"./rel/x", "rel/x"},
      {"C:\\Users\\a", "C:\\Users\\a"},  // backslash is an ordinary character here
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normPathFor(in, PathFlavor::Posix), out) << in;
  }
}

TEST(NormPath, WindowsCleansAndUppercasesDrive) {
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\Users\\a\\..\\b\\", "C:/Users/b"},
      {"d:/proj/./src/", "D:/proj/src"},
      {"C:\\", "C:/"},
      {"\\\\server\\share\\x\\..\\y", "//server/share/y"},
      {"\\\\server\\share\\", "//server/share"},
      {"rel\\dir\\..\\f", "rel/f"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normPathFor(in, PathFlavor::Windows), out) << in;
  }
  EXPECT_EQ(toOSPathFor("C:/Users/b", PathFlavor::Windows), "C:\\Users\\b");
  EXPECT_EQ(toOSPathFor("/home/a", PathFlavor::Posix), "/home/a");
}

TEST(ExpandTilde, BothFlavours) {
  // The trailing separator on home disappears because the result is normalized.
  EXPECT_EQ(expandTildeFor("~", "/home/me/", PathFlavor::Posix), "/home/me");
  EXPECT_EQ(expandTildeFor("~/src/../x", "/home/me", PathFlavor::Posix), "/home/me/x");
  // Under POSIX a backslash is no separator, so "~\src" is left unexpanded.
  EXPECT_EQ(expandTildeFor("~\\src", "/home/me", PathFlavor::Posix), "~\\src");
  EXPECT_EQ(expandTildeFor("~user/x", "/home/me", PathFlavor::Posix), "~user/x");
  EXPECT_EQ(expandTildeFor("~\\src", "c:\\Users\\me", PathFlavor::Windows), "C:/Users/me/src");
  EXPECT_EQ(expandTildeFor("~/src", "C:\\Users\\me", PathFlavor::Windows), "C:/Users/me/src");
  // A lower-case drive letter in home comes back upper-cased.
  EXPECT_EQ(expandTildeFor("~", "c:\\Users\\me", PathFlavor::Windows), "C:/Users/me");

  testing::TempDir home;
  // HOME points at a temporary folder, so homeDir, and through it expandTildeWin, has a known
  // answer.
  testing::ScopedEnv env("HOME", home.path());
  EXPECT_EQ(expandTildeWin("~"), home.path());
  EXPECT_EQ(expandTildeWin("~/proj/"), home.path() + "/proj");
}

TEST(SameFolder, CaseRulesFollowThePlatform) {
  EXPECT_TRUE(sameFolderFor("/a/B", "/a/B", PathFlavor::Posix));
  EXPECT_FALSE(sameFolderFor("/a/B", "/a/b", PathFlavor::Posix));
  EXPECT_TRUE(sameFolderFor("D:/Work/App", "D:/work/app", PathFlavor::Windows));
  // Non-ASCII letters match too, through Unicode case folding rather than ASCII rules.
  EXPECT_TRUE(sameFolderFor("D:/ÄRGER", "D:/ärger", PathFlavor::Windows));
  EXPECT_FALSE(sameFolderFor("D:/a", "D:/b", PathFlavor::Windows));
}

TEST(RootName, LastElement) {
  EXPECT_EQ(rootNameFor("D:/work/app", PathFlavor::Windows), "app");
  // A drive root or a UNC share has no element of its own and answers a single backslash.
  EXPECT_EQ(rootNameFor("C:/", PathFlavor::Windows), "\\");
  EXPECT_EQ(rootNameFor("//server/share", PathFlavor::Windows), "\\");
  EXPECT_EQ(rootNameFor("/home/me/app", PathFlavor::Posix), "app");
  EXPECT_EQ(rootNameFor("/", PathFlavor::Posix), "/");
  EXPECT_EQ(rootNameFor("", PathFlavor::Posix), ".");
  // On POSIX the backslash belongs to the name.
  EXPECT_EQ(rootNameFor("/home/me/a\\b", PathFlavor::Posix), "a\\b");
}

}  // namespace
}  // namespace vantle
