/*
 * Checks enrichedLspEnvFrom against a table of inputs with cache "/c" and home "/h", checks
 * enrichedLspEnv under a temporary HOME, and checks findWinExecutable over a small temporary tree
 * of files and folders.
 */
#include "core/lsp/tool_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::TempDir;

// The tool folders expected for cache "/c" and home "/h", in lspToolFolders order; the
// expectations add the system Go folder after them.
const std::string kTools =
    "/c/bin:/c/node_modules/.bin:/h/.local/bin:/h/go/bin:/h/.cargo/bin:/h/.dotnet/tools";

TEST(EnrichedLspEnv, PutsToolFoldersFirstAndCarriesThemInPath) {
  struct Case {
    const char* name;
    LspToolEnvInputs in;
    std::string searchPath;
    std::vector<std::string> env;
  };
  // In the first case PATH splits into "/usr/bin", " /bin ", "", "/usr/bin" and "/h/go/bin".
  // Trimming turns the second into "/bin", the empty entry is dropped, and the second "/usr/bin"
  // and "/h/go/bin" are dropped as duplicates, the latter because a tool folder already has it.
  const std::vector<Case> cases = {
      {"duplicates, blanks and empty entries",
       {"/c", "/h", "", {"A=1", "PATH=/usr/bin: /bin ::/usr/bin:/h/go/bin", "B=2"}},
       kTools + ":/usr/local/go/bin:/usr/bin:/bin",
       {"A=1", "PATH=" + kTools + ":/usr/local/go/bin:/usr/bin:/bin", "B=2"}},
      {"folders differing in case are different folders",
       {"/c", "/h", "", {"PATH=/opt/X:/opt/x"}},
       kTools + ":/usr/local/go/bin:/opt/X:/opt/x",
       {"PATH=" + kTools + ":/usr/local/go/bin:/opt/X:/opt/x"}},
      {"no PATH: appended at the end",
       {"/c", "/h", "", {"A=1"}},
       kTools + ":/usr/local/go/bin",
       {"A=1", "PATH=" + kTools + ":/usr/local/go/bin"}},
      {"a second PATH is dropped, Path is another variable",
       {"/c", "/h", "", {"Path=/p", "PATH=/a", "X=y", "PATH=/b"}},
       kTools + ":/usr/local/go/bin:/a",
       {"Path=/p", "PATH=" + kTools + ":/usr/local/go/bin:/a", "X=y"}},
      {"JAVA_HOME and no home",
       {"/c", "", "/jdk", {"PATH=/usr/bin"}},
       "/c/bin:/c/node_modules/.bin:/jdk/bin:/usr/local/go/bin:/usr/bin",
       {"PATH=/c/bin:/c/node_modules/.bin:/jdk/bin:/usr/local/go/bin:/usr/bin"}},
      {"PATHX is not PATH",
       {"/c", "", "", {"PATHX=/x"}},
       "/c/bin:/c/node_modules/.bin:/usr/local/go/bin",
       {"PATHX=/x", "PATH=/c/bin:/c/node_modules/.bin:/usr/local/go/bin"}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name, since every case runs in this one test.
    SCOPED_TRACE(c.name);
    const LspToolEnv got = enrichedLspEnvFrom(c.in);
    EXPECT_EQ(got.searchPath, c.searchPath);
    EXPECT_EQ(got.env, c.env);
  }
}

TEST(EnrichedLspEnv, ProcessVersionUsesHomeAndCache) {
  TempDir t;
  testing::ScopedEnv home("HOME", t.path());
  testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  const LspToolEnv env = enrichedLspEnv();
  // The cache lies at .viewer/lsp under HOME, and its bin folder is always the first folder of the
  // search path.
  EXPECT_EQ(env.searchPath.rfind(t.path() + "/.viewer/lsp/bin:", 0), 0u) << env.searchPath;
  EXPECT_NE(env.searchPath.find(":/usr/bin:/bin"), std::string::npos);
  // The real environment must end up with exactly one PATH entry.
  EXPECT_EQ(std::count_if(env.env.begin(), env.env.end(),
                          [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
            1);
}

TEST(FindWinExecutable, TakesTheFirstExecutableFileInPathOrder) {
  TempDir t;
  const auto exe = [&](const std::string& rel, mode_t mode) {
    const std::string p = t.write(rel, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
    return p;
  };
  exe("a/npm", 0644);  // not executable: skipped
  t.mkdir("b/npm");    // a folder bearing the name: skipped
  const std::string c = exe("c/npm", 0755);
  exe("d/npm", 0755);
  // The path also holds a missing folder and a blank entry, and both must be skipped without
  // error.
  const std::string path =
      t / "a" + ":" + t / "missing" + ": :" + t / "b" + ":" + t / "c" + ":" + t / "d";
  EXPECT_EQ(findWinExecutable("npm", path), c);
  // No file with the ".cmd" suffix exists, and the name is searched as given.
  EXPECT_EQ(findWinExecutable("npm.cmd", path), "");
  EXPECT_EQ(findWinExecutable("", path), "");
  EXPECT_EQ(findWinExecutable("c/npm", t.path()), "");  // names only, never paths
  // An empty search path splits into one empty folder, which is skipped.
  EXPECT_EQ(findWinExecutable("npm", ""), "");
}

}  // namespace
}  // namespace vantle
