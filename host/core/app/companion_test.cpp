/*
 * Tests ensureExtractedCLIFrom against temporary folders and a small embedded file list. The
 * checks cover which files land and where, their modes and contents, and that an identical file is
 * left untouched while a stale or deleted one is restored. Further checks cover the app-data
 * fallback, the preference for an installed companion, and that the path comes back even when
 * nothing can be written. mcpOnboardingInfo is checked over a table of record files, each in a
 * fresh data folder.
 */
#include "core/app/companion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/file_io.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

// Only the two "cli_bin/" entries should be written; the other two must not appear in bin.
const EmbeddedFile kFiles[] = {
    {"ui_dist/index.html", "<html>"},
    {"cli_bin/vantle", "#!/bin/sh\n"},
    {"cli_bin/viewer.mjs", "export {};\n"},
    {"host/bridge_shim.js", "function installViewerBridge() {}"},
};

// Permission bits only, or 0 when the path does not exist.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(Companion, WritesTheCompanionAndTheHostPathIntoHome) {
  TempDir t;
  const std::string launcher =
      ensureExtractedCLIFrom("/opt/vantle/vantle-app", kFiles, t / "home", t / "appdata");
  EXPECT_EQ(launcher, t / "home/.viewer/bin/vantle");
  EXPECT_EQ(slurp(t / "home/.viewer/bin/vantle"), "#!/bin/sh\n");
  EXPECT_EQ(slurp(t / "home/.viewer/bin/viewer.mjs"), "export {};\n");
  EXPECT_EQ(modeOf(t / "home/.viewer/bin/vantle"), 0755u);
  EXPECT_EQ(modeOf(t / "home/.viewer/bin/viewer.mjs"), 0755u);
  EXPECT_EQ(slurp(t / "home/.viewer/bin/host_path.txt"), "/opt/vantle/vantle-app");
  // Only the companion's files are written.
  EXPECT_NE(::access((t / "home/.viewer/bin/index.html").c_str(), F_OK), 0);
  EXPECT_NE(::access((t / "home/.viewer/bin/bridge_shim.js").c_str(), F_OK), 0);
}

TEST(Companion, RestoresADeletedFileAndReplacesAStaleOne) {
  TempDir t;
  // The app data folder is empty here, but home is set, so it is never used.
  ensureExtractedCLIFrom("/x/vantle-app", kFiles, t / "home", "");
  ::unlink((t / "home/.viewer/bin/viewer.mjs").c_str());
  // "old" differs in size from the embedded launcher, so the next run rewrites it.
  t.write("home/.viewer/bin/vantle", "old");
  ensureExtractedCLIFrom("/x/vantle-app", kFiles, t / "home", "");
  EXPECT_EQ(slurp(t / "home/.viewer/bin/viewer.mjs"), "export {};\n");
  EXPECT_EQ(slurp(t / "home/.viewer/bin/vantle"), "#!/bin/sh\n");
}

TEST(Companion, LeavesFilesThatAreAlreadyRightAndMendsTheirMode) {
  TempDir t;
  ensureExtractedCLIFrom("/x/vantle-app", kFiles, t / "home", "");
  struct stat before {};
  ASSERT_EQ(::stat((t / "home/.viewer/bin/viewer.mjs").c_str(), &before), 0);
  // The wrong mode alone is enough to make the next run rewrite the launcher with 0755.
  ASSERT_EQ(::chmod((t / "home/.viewer/bin/vantle").c_str(), 0644), 0);
  ensureExtractedCLIFrom("/x/vantle-app", kFiles, t / "home", "");
  struct stat after {};
  // The same inode shows viewer.mjs was left in place rather than replaced by an atomic write.
  ASSERT_EQ(::stat((t / "home/.viewer/bin/viewer.mjs").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
  EXPECT_EQ(modeOf(t / "home/.viewer/bin/vantle"), 0755u);
  EXPECT_EQ(slurp(t / "home/.viewer/bin/vantle"), "#!/bin/sh\n");
  // Another program path is written, though the file's size stays the same.
  ensureExtractedCLIFrom("/y/vantle-app", kFiles, t / "home", "");
  EXPECT_EQ(slurp(t / "home/.viewer/bin/host_path.txt"), "/y/vantle-app");
}

TEST(Companion, WithoutHomeUsesTheAppDataFolder) {
  TempDir t;
  EXPECT_EQ(ensureExtractedCLIFrom("/x/vantle-app", kFiles, "", t / "appdata"),
            t / "appdata/bin/vantle");
  EXPECT_EQ(slurp(t / "appdata/bin/vantle"), "#!/bin/sh\n");
}

TEST(Companion, AnInstalledCompanionBesideTheProgramIsUsedAsItIs) {
  TempDir t;
  // Only the second launcher name exists, so the search moves past the first and returns it;
  // nothing is created under home.
  t.write("opt/bin/sorwick", "installed");
  EXPECT_EQ(ensureExtractedCLIFrom(t / "opt/vantle-app", kFiles, t / "home", ""),
            t / "opt/bin/sorwick");
  EXPECT_NE(::access((t / "home/.viewer").c_str(), F_OK), 0);
}

TEST(Companion, AnUnwritableFolderStillGivesThePath) {
  TempDir t;
  // A file where the folder should be makes every write fail, yet the launcher path is still
  // returned.
  t.write("home/.viewer", "a file where the folder should be");
  EXPECT_EQ(ensureExtractedCLIFrom("/x/vantle-app", kFiles, t / "home", ""),
            t / "home/.viewer/bin/vantle");
}

TEST(McpOnboarding, ReadsTheLastClientRecord) {
  struct Case {
    const char* record;  // nullptr: no file
    nlohmann::json name;
    int64_t at;
  };
  // The cases cover no file, non-JSON text, an array, and a full record. The rest are an empty
  // name that keeps its time, a non-string name with a fractional time, and a text time.
  const Case cases[] = {
      {nullptr, nullptr, 0},
      {"not json", nullptr, 0},
      {"[1]", nullptr, 0},
      {R"({"clientName": "Claude Code", "connectedAt": 1700000000123})", "Claude Code",
       1700000000123},
      {R"({"clientName": "", "connectedAt": 5})", nullptr, 5},
      {R"({"clientName": 7, "connectedAt": 1700000000999.75})", nullptr, 1700000000999},
      {R"({"clientName": "x", "connectedAt": "soon"})", "x", 0},
  };
  // A fresh temporary folder per case keeps one record from leaking into the next.
  for (const auto& c : cases) {
    TempDir t;
    // Pointing XDG_DATA_HOME at the temporary folder makes the record written under "Viewer/" the
    // one that is read.
    ScopedEnv xdg("XDG_DATA_HOME", t.path());
    if (c.record != nullptr) t.write("Viewer/last_mcp_client.json", c.record);
    EXPECT_EQ(mcpOnboardingInfo("/h/.viewer/bin/vantle"),
              (nlohmann::json{{"cliPath", "/h/.viewer/bin/vantle"},
                              {"lastClientName", c.name},
                              {"lastConnectedAt", c.at}}))
        << (c.record ? c.record : "(none)");
  }
}

}  // namespace
}  // namespace vantle
