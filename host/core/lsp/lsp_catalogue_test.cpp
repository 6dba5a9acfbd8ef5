/*
 * Checks the compiled-in catalogue against the rules the host relies on: exactly thirteen keys
 * with their status texts, installs only where a status exists, exact package versions for npm
 * installs, downloads unpacked where the first find step looks, and the parser and placeholder
 * filling on small inputs.
 */
#include "core/lsp/lsp_catalogue.h"

#include <gtest/gtest.h>

#include <map>

namespace vantle {
namespace {

TEST(LspCatalogue, HasTheThirteenKeysWithTheirStatusTexts) {
  const std::map<std::string, std::string> expected = {
      {"go", "正在准备 Go 语言服务 (gopls)…"},
      {"php", "正在准备 PHP 语言服务 (Intelephense)…"},
      {"vue", "正在准备 Vue 语言服务 (Volar)…"},
      {"sql", "正在准备 SQL 语言服务…"},
      {"cpp", "正在准备 C/C++ 语言服务 (clangd)…"},
      {"lua", "正在准备 Lua 语言服务 (LuaLS)…"},
      {"java", "正在准备 Java 语言服务 (Eclipse JDT LS)…"},
      {"rust", "正在准备 Rust 语言服务 (rust-analyzer)…"},
      {"swift", ""},
      {"csharp", "正在准备 C# 语言服务 (csharp-ls)…"},
      {"python", "正在准备 Python 语言服务…"},
      {"gdscript", ""},
      {"typescript", "正在准备 TypeScript 语言服务…"},
  };
  const LspCatalogue& catalogue = lspCatalogue();
  // Equal sizes plus a successful find for each expected key mean the table holds exactly these
  // keys.
  ASSERT_EQ(catalogue.servers.size(), expected.size());
  for (const auto& [key, status] : expected) {
    SCOPED_TRACE(key);
    const LspServerEntry* entry = catalogue.find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, status);
    EXPECT_FALSE(entry->find.empty());
    // Only servers with a status text are ever installed, and every install has a time-out.
    EXPECT_EQ(entry->install.has_value(), !status.empty() && key != "cpp");
    // Downloads are left out because their own time-outs are checked in the download test.
    if (entry->install && !entry->install->download) {
      EXPECT_GT(entry->install->timeout.count(), 0);
    }
  }
  // Lookup is by catalogue key only; a server's program name finds nothing.
  EXPECT_EQ(catalogue.find("clangd"), nullptr);
}

TEST(LspCatalogue, InstallsOnlyExactVersions) {
  for (const LspServerEntry& entry : lspCatalogue().servers) {
    if (!entry.install || entry.install->tool != "npm") continue;
    SCOPED_TRACE(entry.key);
    // Arguments after the options are packages; each names its exact version.
    for (const std::string& arg : entry.install->args) {
      // Options, the install subcommand and the cache placeholder are not packages.
      if (arg.rfind("--", 0) == 0 || arg == "install" || arg == "{cache}") continue;
      const size_t at = arg.rfind('@');
      ASSERT_TRUE(at != std::string::npos && at > 0) << arg;
      const std::string version = arg.substr(at + 1);
      // The version needs a digit and no range marks: "latest" fails the first check, "^1.2.0" the
      // second.
      EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << arg;
      EXPECT_EQ(version.find_first_of("^~*x<> "), std::string::npos) << arg;
    }
  }
  const LspInstall& go = *lspCatalogue().find("go")->install;
  EXPECT_EQ(go.args.at(1).find("@latest"), std::string::npos);
  EXPECT_EQ(go.env.at(0), (std::pair<std::string, std::string>{"GOBIN", "{cache}/bin"}));
}

TEST(LspCatalogue, DownloadsUnpackWhereTheServerIsLookedFor) {
  for (const char* key : {"lua", "java"}) {
    SCOPED_TRACE(key);
    const LspServerEntry& entry = *lspCatalogue().find(key);
    ASSERT_TRUE(entry.install && entry.install->download);
    const LspDownload& d = *entry.install->download;
    EXPECT_FALSE(d.url.empty());
    EXPECT_GT(d.downloadTimeout.count(), 0);
    EXPECT_GT(d.extractTimeout.count(), 0);
    for (const std::string& exe : d.executables) {
      const std::string place = d.dest + "/" + exe;
      // Each unpacked executable must be exactly the target of the first find step, so that step
      // points at what the download installs.
      EXPECT_EQ(entry.find.front().target, place);
    }
  }
}

TEST(LspCatalogue, ParsesTheFindStepKinds) {
  const auto c = parseLspCatalogue(R"({"servers": {"k": {"find": [
      {"cache": "bin/a", "requires": ["x"], "args": ["-1"]},
      {"project": "node_modules/.bin/b"},
      {"path": "c", "args": ["-data", "{jdtlsData}"]},
      {"tcp": ["127.0.0.1:1", "127.0.0.1:2"], "probeTimeoutMs": 350},
      {"jdtlsBundle": "jdtls"}]}}})");
  ASSERT_TRUE(c);
  const auto& f = c->find("k")->find;
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].kind, LspFindStep::Kind::Cache);
  EXPECT_EQ(f[0].alsoNeeded, std::vector<std::string>{"x"});
  EXPECT_EQ(f[1].kind, LspFindStep::Kind::Project);
  EXPECT_EQ(f[2].kind, LspFindStep::Kind::Path);
  EXPECT_EQ(f[2].args.at(1), "{jdtlsData}");
  EXPECT_EQ(f[3].kind, LspFindStep::Kind::Tcp);
  EXPECT_EQ(f[3].probeTimeout.count(), 350);
  EXPECT_EQ(f[4].kind, LspFindStep::Kind::JdtlsBundle);

  // Non-JSON text and a servers value that is an array are both refused.
  EXPECT_FALSE(parseLspCatalogue("not json"));
  EXPECT_FALSE(parseLspCatalogue(R"({"servers": []})"));
}

TEST(LspCatalogue, FillsPlaceholders) {
  EXPECT_EQ(fillPlaceholder("{cache}/bin:{cache}", "{cache}", "/c"), "/c/bin:/c");
  // The inserted text is not scanned again, so the value's own "{cache}" survives.
  EXPECT_EQ(fillPlaceholder("{cache}", "{cache}", "{cache}{cache}"), "{cache}{cache}");
  EXPECT_EQ(fillPlaceholder("plain", "{cache}", "/c"), "plain");
}

}  // namespace
}  // namespace vantle
