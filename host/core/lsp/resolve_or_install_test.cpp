/*
 * Runs resolveOrInstall in a temporary HOME whose PATH holds only the test's own bin folder, so
 * nothing from the real machine can be found. Installers and TCP probes are replaced by lambdas
 * that only record what they were asked. Each test places executables on that path or files in the
 * cache, may set `effect` to leave behind what a successful installer would, and then checks four
 * things: the returned launch command, the recorded installer calls, the probed addresses and the
 * status strings. The fixture's vectors grow across every resolve call in one test, so later
 * checks also see earlier calls.
 */
#include "core/lsp/resolve_or_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "core/lsp/lsp_catalogue.h"
#include "core/store/sha256.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// One recorded installer invocation, including the full environment it was given, so tests can
// look for the enriched PATH and extra entries such as GOBIN.
struct Call {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

/// Resolution in an isolated home with only a folder of stand-in tools on PATH. Installers are
/// recorded instead of run; `effect` plays what a real one would leave behind.
class ResolveTest : public ::testing::Test {
 protected:
  // Paths built from this are compared word for word with returned commands, so it has to match
  // where the resolver puts its cache for this HOME.
  std::string cache() const { return home / ".viewer/lsp"; }

  /// An executable stand-in for a tool or server on the search path.
  std::string tool(const std::string& name) {
    // The 0755 mode matters: without it the file would not count as an executable on the search
    // path.
    const std::string p = tools.write("bin/" + name, "#!/bin/sh\nexit 0\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // Left with its default, non-executable mode; the tests below still expect such files to be
  // returned, so a cache hit does not need the executable bit.
  std::string cacheFile(const std::string& rel) { return home.write(".viewer/lsp/" + rel, "x"); }

  // Builds a new LspInstallTools on each call. run records the call, applies `effect` and answers
  // runResult; probeTcp records the address and answers true only for `listening`; onStatus stores
  // "key|status|detail".
  LspLaunchCommand resolve(const std::string& key, const std::string& root = "/p") {
    LspInstallTools t;
    t.run = [this](const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, std::chrono::milliseconds,
                   const std::function<bool()>&) {
      calls.push_back({program, args, env});
      if (effect) effect(calls.back());
      return runResult;
    };
    t.probeTcp = [this](const std::string& address, std::chrono::milliseconds timeout) {
      probes.push_back(address);
      // Every probe must use a 350 ms time-out; any other value fails the test even though the
      // probe still answers.
      EXPECT_EQ(timeout.count(), 350);
      return address == listening;
    };
    t.onStatus = [this](const std::string& k, const std::string& status,
                        const std::string& detail) {
      statuses.push_back(k + "|" + status + "|" + detail);
    };
    return resolveOrInstall(key, root, t);
  }

  // The two statuses around one installation attempt, for example "go|installing|<catalogue text>"
  // and then "go|ready|" with an empty detail.
  std::vector<std::string> installPair(const std::string& key) {
    return {key + "|installing|" + lspCatalogue().find(key)->status, key + "|ready|"};
  }

  TempDir home;
  TempDir tools;
  // These are declared after home and tools because they read those paths, and members are
  // initialised in declaration order.
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv pathEnv{"PATH", tools / "bin"};
  // An empty JAVA_HOME keeps any JDK bin folder out of the tool folders, so java can come only
  // from the test's bin folder.
  ScopedEnv javaHomeEnv{"JAVA_HOME", ""};
  std::vector<Call> calls;
  std::vector<std::string> statuses;
  std::vector<std::string> probes;
  std::function<void(const Call&)> effect;
  // What every recorded installer run reports; false plays a failed installation.
  bool runResult = true;
  // The one address the probe accepts; an empty string means no server is listening.
  std::string listening;
};

TEST_F(ResolveTest, UnknownKeyGivesNothingAndSaysNothing) {
  EXPECT_TRUE(resolve("cobol").empty());
  EXPECT_TRUE(resolve("").empty());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(statuses.empty());
}

// Each block adds candidates one at a time and expects the one that comes earliest in the
// catalogue's order to win.
TEST_F(ResolveTest, FoundServersInCatalogueOrder) {
  tool("typescript-language-server");
  const std::string cached = cacheFile("node_modules/.bin/typescript-language-server");
  // The same server is both on the search path and in the cache, and the cache copy is returned.
  EXPECT_EQ(resolve("typescript"), (LspLaunchCommand{cached, "--stdio"}));

  // The project's own Intelephense wins over the cache's.
  TempDir project;
  const std::string own = project.write("node_modules/.bin/intelephense", "x");
  cacheFile("node_modules/.bin/intelephense");
  EXPECT_EQ(resolve("php", project.path()), (LspLaunchCommand{own, "--stdio"}));
  const std::string phpactor = tool("phpactor");
  // The root "/elsewhere" has no project copy, so the cache copy is chosen even though phpactor is
  // now on the search path.
  EXPECT_EQ(resolve("php", "/elsewhere"),
            (LspLaunchCommand{cache() + "/node_modules/.bin/intelephense", "--stdio"}));

  // ty before Pyright.
  const std::string pyright = tool("pyright-langserver");
  EXPECT_EQ(resolve("python"), (LspLaunchCommand{pyright, "--stdio"}));
  const std::string ty = tool("ty");
  EXPECT_EQ(resolve("python"), (LspLaunchCommand{ty, "server"}));

  // Postgres server, then sqls, then sql-language-server.
  const std::string sqlLs = tool("sql-language-server");
  EXPECT_EQ(resolve("sql"), (LspLaunchCommand{sqlLs, "up", "--method", "stdio"}));
  const std::string sqls = tool("sqls");
  EXPECT_EQ(resolve("sql"), (LspLaunchCommand{sqls}));
  const std::string pg = tool("postgres-language-server");
  EXPECT_EQ(resolve("sql"), (LspLaunchCommand{pg, "lsp-proxy"}));

  const std::string clangd = tool("clangd");
  EXPECT_EQ(resolve("cpp"), (LspLaunchCommand{clangd, "--background-index",
                                              "--header-insertion=never", "--log=error"}));
  // Resolutions that only find a server still leave the cache's bin folder created.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(std::filesystem::is_directory(cache() + "/bin"));
}

TEST_F(ResolveTest, NpmInstallIntoTheCacheBracketedByStatuses) {
  const std::string npm = tool("npm");
  // Plays npm by creating the server binary where an install with "--prefix cache" would put it.
  effect = [&](const Call&) { cacheFile("node_modules/.bin/typescript-language-server"); };
  EXPECT_EQ(
      resolve("typescript"),
      (LspLaunchCommand{cache() + "/node_modules/.bin/typescript-language-server", "--stdio"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, npm);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"install", "--prefix", cache(), "--save-exact",
                                                     "--no-audit", "--no-fund", "typescript@5.9.3",
                                                     "typescript-language-server@5.3.0"}));
  // The installer sees the enriched search path.
  const auto path = std::find_if(calls[0].env.begin(), calls[0].env.end(),
                                 [](const std::string& e) { return e.rfind("PATH=", 0) == 0; });
  ASSERT_NE(path, calls[0].env.end());
  // The installer's PATH starts with the cache's bin folder, which is the first of the tool
  // folders.
  EXPECT_EQ(path->rfind("PATH=" + cache() + "/bin:", 0), 0u);
  EXPECT_EQ(statuses, installPair("typescript"));
}

TEST_F(ResolveTest, FailedInstallStillEndsWithReady) {
  tool("npm");
  runResult = false;
  // The failed run still produces both statuses; "ready" marks the end of the attempt, not
  // success.
  EXPECT_TRUE(resolve("python").empty());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.back(), "pyright@1.1.414");
  EXPECT_EQ(statuses, installPair("python"));
}

TEST_F(ResolveTest, MissingInstallerMeansNoAttemptAndNoStatus) {
  // No installer tool is on the search path, and nothing is listening for the gdscript probes.
  for (const char* key : {"typescript", "vue", "php", "sql", "python", "go", "rust", "csharp",
                          "java", "swift", "cpp", "gdscript"}) {
    EXPECT_TRUE(resolve(key).empty()) << key;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(statuses.empty());
}

TEST_F(ResolveTest, VueNeedsTheTypeScriptLibraryToo) {
  tool("npm");
  // The server binary is already cached, yet an install still runs because the TypeScript library
  // file is missing; `effect` supplies it.
  cacheFile("node_modules/.bin/vue-language-server");
  effect = [&](const Call&) { cacheFile("node_modules/typescript/lib/typescript.js"); };
  EXPECT_EQ(resolve("vue"),
            (LspLaunchCommand{cache() + "/node_modules/.bin/vue-language-server", "--stdio"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.back(), "@vue/language-server@2.2.10");
  EXPECT_EQ(statuses, installPair("vue"));
}

TEST_F(ResolveTest, GoInstallsIntoTheCacheBin) {
  tool("go");
  effect = [&](const Call&) { cacheFile("bin/gopls"); };
  EXPECT_EQ(resolve("go"), (LspLaunchCommand{cache() + "/bin/gopls"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"install", "golang.org/x/tools/gopls@v0.20.0"}));
  // GOBIN must appear exactly once and point at the cache's bin folder, so the installed binary
  // lands in the cache.
  EXPECT_EQ(std::count(calls[0].env.begin(), calls[0].env.end(), "GOBIN=" + cache() + "/bin"), 1);
}

TEST_F(ResolveTest, RustAndCsharpInstallers) {
  tool("rustup");
  // rustup is played by putting rust-analyzer on the search path, so the returned path comes from
  // there, not from the cache.
  effect = [&](const Call&) { tool("rust-analyzer"); };
  EXPECT_EQ(resolve("rust"), (LspLaunchCommand{tools / "bin/rust-analyzer"}));
  EXPECT_EQ(calls.back().args, (std::vector<std::string>{"component", "add", "rust-analyzer"}));

  tool("dotnet");
  effect = [&](const Call&) { cacheFile("bin/csharp-ls"); };
  EXPECT_EQ(resolve("csharp"), (LspLaunchCommand{cache() + "/bin/csharp-ls"}));
  EXPECT_EQ(calls.back().args,
            (std::vector<std::string>{"tool", "install", "--tool-path", cache() + "/bin",
                                      "csharp-ls", "--version", "0.28.0"}));
  // Two installs, each bracketed by "installing" and "ready".
  EXPECT_EQ(statuses.size(), 4u);
}

TEST_F(ResolveTest, GdscriptProbesTheEditorPortsThenTheSearchPath) {
  listening = "127.0.0.1:6008";
  EXPECT_EQ(resolve("gdscript"), (LspLaunchCommand{"tcp://", "127.0.0.1:6008"}));
  // The probes run in this order and stop at the first port that answers, so 6005 is tried and
  // then 6008.
  EXPECT_EQ(probes, (std::vector<std::string>{"127.0.0.1:6005", "127.0.0.1:6008"}));
  listening.clear();
  EXPECT_TRUE(resolve("gdscript").empty());
  const std::string lsp = tool("gdscript-lsp");
  // When neither port answers, an executable on the search path is the fallback.
  EXPECT_EQ(resolve("gdscript"), (LspLaunchCommand{lsp}));
  EXPECT_TRUE(statuses.empty());
}

TEST_F(ResolveTest, JavaUsesJdtlsWithAProjectDataFolder) {
  const std::string jdtls = tool("jdtls");
  // The data folder is named by the first 12 hex digits of the root's SHA-256, so each project
  // gets its own folder.
  const std::string data = cache() + "/jdtls-data/" + sha256Hex("/work/app").substr(0, 12);
  EXPECT_EQ(resolve("java", "/work/app"), (LspLaunchCommand{jdtls, "-data", data}));
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ResolveTest, JavaFromTheCacheBundle) {
  // No java: nothing, not even with curl and tar around.
  tool("curl");
  tool("tar");
  // Without java the cached bundle cannot be launched, and no download is tried even though curl
  // and tar are present.
  EXPECT_TRUE(resolve("java").empty());

  const std::string java = tool("java");
  cacheFile("jdtls/extension/server/plugins/org.eclipse.equinox.launcher_1.6.900.jar");
  cacheFile("jdtls/extension/server/plugins/org.eclipse.equinox.launcher_1.6.800.jar");
  const LspLaunchCommand cmd = resolve("java", "/work/app");
  // Of the 17 arguments, index 12 is the chosen launcher jar, 14 the configuration folder and 16
  // the project's data folder; which of the two jars wins is fixed by this expectation.
  ASSERT_EQ(cmd.size(), 17u);
  EXPECT_EQ(cmd[0], java);
  EXPECT_EQ(cmd[12],
            cache() + "/jdtls/extension/server/plugins/org.eclipse.equinox.launcher_1.6.800.jar");
  EXPECT_EQ(cmd[14], cache() + "/jdtls/extension/server/config_linux");
  EXPECT_EQ(cmd[16], cache() + "/jdtls-data/" + sha256Hex("/work/app").substr(0, 12));
  // Downloads without a pinned digest are never attempted.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(statuses.empty());
}

TEST_F(ResolveTest, ClangdIsNeverInstalled) {
  tool("npm");
  tool("curl");
  // npm and curl are both present, yet nothing is installed for cpp.
  EXPECT_TRUE(resolve("cpp").empty());
  const std::string cached = cacheFile("clangd/bin/clangd");
  // A clangd already in the cache, under clangd/bin, is still found.
  EXPECT_EQ(resolve("cpp").front(), cached);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace vantle
