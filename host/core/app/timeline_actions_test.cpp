/*
 * Tests the page requests on a file's change history: getFileTimeline, getSnapshotContent,
 * restoreFileSnapshot and undoRestoreSnapshot. Each goes through the bridge request helper and is
 * answered as {"ok", "data"}. The project holds src/a.txt. Its timeline document lives under
 * .viewer/timelines, named by the SHA-256 hex of the relative path, and each version's bytes live
 * under .viewer/objects, named by the hex of the content. Tests check replies, file bytes and the
 * raw timeline document. They cover refusals, damaged objects, failed writes, hard links, file
 * mode and a full disk.
 */
#include <sys/stat.h>

#include <filesystem>

#include "core/common/file_io.h"
#include "core/store/sha256.h"
#include "core/store/viewer_store.h"
#include "testing/bridge_app_test.h"
#include "testing/small_file_system.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::slurp;

class TimelineActionsTest : public testing::BridgeAppTest {
 protected:
  void SetUp() override {
    BridgeAppTest::SetUp();
    root = home.mkdir("proj");
    file = home.write("proj/src/a.txt", "one\ntwo\n");
  }
  // The first call for a file records its init entry, so tests call this before any restore or
  // save.
  json timelineOf(const std::string& path) {
    return request("getFileTimeline", {{"rootPath", root}, {"filePath", path}});
  }
  // Reading the raw document lets tests compare it byte for byte, catching any rewrite and not
  // only a change in entry count.
  std::string timelineDoc() {
    return slurp(root + "/.viewer/timelines/" + sha256Hex("src/a.txt") + ".json");
  }
  // The label defaults to empty, which the restore then leaves unset on its entry.
  json restore(const std::string& hash, const std::string& label = "") {
    return request(
        "restoreFileSnapshot",
        {{"rootPath", root}, {"filePath", file}, {"targetHash", hash}, {"targetLabel", label}});
  }
  // Takes the id of the restore entry to take back.
  json undo(const std::string& id) {
    return request("undoRestoreSnapshot",
                   {{"rootPath", root}, {"filePath", file}, {"restoreEntryId", id}});
  }
  // Writes new content and records it as a save, as writing from the page does.
  void save(const std::string& content) {
    home.write("proj/src/a.txt", content);
    recordFileSnapshot(root, file, "save", "");
  }

  std::string root, file;
};

TEST_F(TimelineActionsTest, FirstLookRecordsAnInitEntryDatedByTheFile) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Modification time in milliseconds: tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345.
  const int64_t mtime = st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000;
  const json reply = timelineOf(file);
  ASSERT_EQ(reply["ok"], true);
  ASSERT_EQ(reply["data"]["entries"].size(), 1u);
  EXPECT_EQ(reply["data"]["entries"][0]["source"], "init");
  // The init entry is dated by the file's mtime, not by the moment of the first look.
  EXPECT_EQ(reply["data"]["entries"][0]["timestamp"], mtime);

  // Newest first; a change since the last look becomes an outside change.
  home.write("proj/src/a.txt", "one\n");
  // Dropping "two\n" since the last look shows up as an external entry, listed first, with one
  // removed line.
  const json later = timelineOf(file);
  ASSERT_EQ(later["data"]["entries"].size(), 2u);
  EXPECT_EQ(later["data"]["entries"][0]["source"], "external");
  EXPECT_EQ(later["data"]["entries"][0]["removed"], 1);
}

// A file outside the root, an image, an empty or non-string root and missing parameters all answer
// ok with an empty list rather than an error.
TEST_F(TimelineActionsTest, FilesThatCannotBeRecordedHaveEmptyTimelines) {
  const std::string outside = home.write("elsewhere.txt", "x");
  const std::string image = home.write("proj/logo.png", "png");
  for (const json& params :
       {json{{"rootPath", root}, {"filePath", outside}},
        json{{"rootPath", root}, {"filePath", image}}, json{{"rootPath", ""}, {"filePath", file}},
        json{{"rootPath", 5}, {"filePath", file}}, json::object()}) {
    EXPECT_EQ(request("getFileTimeline", params),
              (json{{"ok", true}, {"data", {{"entries", json::array()}}}}))
        << params.dump();
  }
}

// Content is only served for a name that is the lowercase SHA-256 hex of a stored object.
// secret.txt sits beside the project, so a name climbing out of the objects folder would reach it.
TEST_F(TimelineActionsTest, SnapshotContentReadsOnlyWellFormedHashes) {
  // Recording the init entry stores the object for the current content.
  timelineOf(file);
  home.write("secret.txt", "secret");
  const auto content = [&](const json& hash) {
    return request("getSnapshotContent", {{"rootPath", root}, {"hash", hash}})["data"]["content"];
  };
  EXPECT_EQ(content(sha256Hex("one\ntwo\n")), "one\ntwo\n");
  EXPECT_EQ(content("..\\..\\secret.txt"), "");
  EXPECT_EQ(content("../../../secret.txt"), "");
  // The same hash in uppercase is refused, so the name check is case-sensitive.
  std::string upper = sha256Hex("one\ntwo\n");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(content(upper), "");
  EXPECT_EQ(content(sha256Hex("never stored")), "");
  EXPECT_EQ(content(42), "");
}

// The timeline holds init then save. Restoring v1 adds a third, labelled restore entry and
// rewrites the file; undoing it must return both the file and the timeline document to their exact
// earlier bytes.
TEST_F(TimelineActionsTest, RestoreThenUndoLeavesFileAndTimelineAsBefore) {
  const std::string v1 = sha256Hex("one\ntwo\n");
  timelineOf(file);
  save("one\ntwo\nthree\n");
  const std::string docBefore = timelineDoc();
  const std::string fileBefore = slurp(file);

  const json restored = restore(v1, "first version");
  ASSERT_EQ(restored["ok"], true) << restored.dump();
  const json& data = restored["data"];
  EXPECT_EQ(data["content"], "one\ntwo\n");
  // 8 is the length of "one\ntwo\n".
  EXPECT_EQ(data["size"], 8);
  EXPECT_GT(data["mtimeMs"].get<double>(), 0);
  ASSERT_EQ(data["entries"].size(), 3u);
  const json& entry = data["entries"][0];
  EXPECT_EQ(entry["source"], "restore");
  EXPECT_EQ(entry["label"], "first version");
  EXPECT_EQ(entry["hash"], v1);
  EXPECT_EQ(entry["added"], 0);
  // Going from "one\ntwo\nthree\n" back to v1 removes one line and adds none.
  EXPECT_EQ(entry["removed"], 1);
  EXPECT_EQ(slurp(file), "one\ntwo\n");

  const json undone = undo(entry["id"]);
  ASSERT_EQ(undone["ok"], true) << undone.dump();
  EXPECT_EQ(undone["data"]["content"], fileBefore);
  EXPECT_EQ(undone["data"]["entries"].size(), 2u);
  EXPECT_EQ(slurp(file), fileBefore);
  // An identical document shows that undo removes the restore entry rather than appending another.
  EXPECT_EQ(timelineDoc(), docBefore);
}

// Restoring the content the file already has still appends a restore entry, with 0 lines added and
// removed.
TEST_F(TimelineActionsTest, RestoringTheCurrentVersionAppendsAnEmptyChange) {
  timelineOf(file);
  const json restored = restore(sha256Hex("one\ntwo\n"));
  ASSERT_EQ(restored["data"]["entries"].size(), 2u);
  const json& entry = restored["data"]["entries"][0];
  EXPECT_EQ(entry["source"], "restore");
  EXPECT_EQ(entry["added"], 0);
  EXPECT_EQ(entry["removed"], 0);
  EXPECT_FALSE(entry.contains("label"));  // an empty label is not set
}

// Once a save follows the restore, undo still answers ok but changes neither the file nor the
// document, which keeps init, restore and save.
TEST_F(TimelineActionsTest, UndoAfterALaterChangeRemovesNothing) {
  timelineOf(file);
  const json restored = restore(sha256Hex("one\ntwo\n"), "v1");
  save("one\ntwo\nlater\n");
  const std::string docBefore = timelineDoc();
  const json undone = undo(restored["data"]["entries"][0]["id"]);
  ASSERT_EQ(undone["ok"], true);
  EXPECT_EQ(undone["data"]["entries"].size(), 3u);
  EXPECT_EQ(slurp(file), "one\ntwo\nlater\n");
  EXPECT_EQ(timelineDoc(), docBefore);
}

// Every refusal gets the same reply and leaves the file untouched: no timeline yet, an entry that
// is not a restore, and a file outside the project.
TEST_F(TimelineActionsTest, UndoRefusals) {
  const json cannot = {{"ok", false}, {"data", {{"error", "Cannot undo restore"}}}};
  EXPECT_EQ(undo("x"), cannot);  // no timeline
  timelineOf(file);
  // The only entry is the init entry, which is not a restore.
  EXPECT_EQ(undo(readTimelineEntries(root, "src/a.txt")[0]["id"]), cannot);  // a single entry
  const std::string outside = home.write("elsewhere.txt", "x");
  EXPECT_EQ(request("undoRestoreSnapshot",
                    {{"rootPath", root}, {"filePath", outside}, {"restoreEntryId", "x"}}),
            cannot);
  EXPECT_EQ(slurp(file), "one\ntwo\n");
}

// An unknown hash, a path-like name and an object whose bytes no longer hash to its name all
// answer "Snapshot data not found". The file and the timeline stay as they were.
TEST_F(TimelineActionsTest, RestoreRefusesUnknownOrDamagedObjects) {
  const json notFound = {{"ok", false}, {"data", {{"error", "Snapshot data not found"}}}};
  timelineOf(file);
  save("changed\n");
  EXPECT_EQ(restore(sha256Hex("never stored")), notFound);
  EXPECT_EQ(restore("..\\..\\secret.txt"), notFound);
  // An object whose bytes no longer match its name is never written into the file.
  const std::string v1 = sha256Hex("one\ntwo\n");
  // Overwrites the stored object under its old name with other bytes.
  ASSERT_FALSE(writeFileAtomic(root + "/.viewer/objects/" + v1, "one\ntwo\ntampered\n"));
  EXPECT_EQ(restore(v1), notFound);
  EXPECT_EQ(slurp(file), "changed\n");
  EXPECT_EQ(readTimelineEntries(root, "src/a.txt").size(), 2u);
}

// A path running through a regular file makes the write fail with the system's ENOTDIR text. No
// entry is added.
TEST_F(TimelineActionsTest, FailedWritesAnswerTheSystemMessageAndKeepTheTimeline) {
  timelineOf(file);
  const std::string blocked = root + "/src/a.txt/inside.txt";  // a file where a folder should be
  const json reply =
      request("restoreFileSnapshot",
              {{"rootPath", root}, {"filePath", blocked}, {"targetHash", sha256Hex("one\ntwo\n")}});
  EXPECT_EQ(reply, (json{{"ok", false}, {"data", {{"error", "Not a directory"}}}}));
  EXPECT_EQ(readTimelineEntries(root, "src/a.txt").size(), 1u);
}

// Restoring to a file outside the project writes the version taken from the root's objects, but
// records nothing, so entries is an empty array.
TEST_F(TimelineActionsTest, RestoreOutsideTheProjectWritesWithoutTimeline) {
  timelineOf(file);
  const std::string outside = home / "copy.txt";
  const json reply =
      request("restoreFileSnapshot",
              {{"rootPath", root}, {"filePath", outside}, {"targetHash", sha256Hex("one\ntwo\n")}});
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["data"]["entries"], json::array());
  EXPECT_EQ(slurp(outside), "one\ntwo\n");
}

// The empty version is stored like any other and restores to a zero-byte file.
TEST_F(TimelineActionsTest, EmptyVersionsRestore) {
  home.write("proj/src/a.txt", "");
  timelineOf(file);
  save("now full\n");
  const json reply = restore(sha256Hex(""));
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["data"]["content"], "");
  EXPECT_EQ(reply["data"]["size"], 0);
  EXPECT_EQ(slurp(file), "");
}

// Restoring and undoing write into the same file: its other links see the version, its mode stays.
TEST_F(TimelineActionsTest, RestoreAndUndoKeepLinksAndMode) {
  const std::string twin = root + "/twin.txt";
  // The hard link shares the file's inode, so it sees whatever is written into that inode.
  ASSERT_EQ(::link(file.c_str(), twin.c_str()), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  timelineOf(file);
  save("one\ntwo\nthree\n");
  const json restored = restore(sha256Hex("one\ntwo\n"));
  ASSERT_EQ(restored["ok"], true) << restored.dump();
  EXPECT_EQ(slurp(twin), "one\ntwo\n");
  ASSERT_EQ(restored["data"]["entries"].size(), 3u);
  const json undone = undo(restored["data"]["entries"][0]["id"]);
  ASSERT_EQ(undone["ok"], true) << undone.dump();
  EXPECT_EQ(undone["data"]["entries"].size(), 2u);
  EXPECT_EQ(slurp(twin), "one\ntwo\nthree\n");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same inode and link count show the file was written in place, not replaced by a new file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// A restore that does not fit on the disk fails with the system's message and leaves the file
// holding its old content whole, whether it goes by rename or in place.
TEST_F(TimelineActionsTest, RestoreOnAFullDiskLeavesTheFileWhole) {
  // A 2 MiB file system, mountable only as root; otherwise the test is skipped.
  testing::SmallFileSystem disk(2 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string proj = disk.dir().mkdir("proj");
  const std::string big(300 * 1024, 'a');
  const std::string small = std::string(200 * 1024, 'b') + "\n";
  for (const bool linked : {false, true}) {
    const std::string name = linked ? "linked.txt" : "plain.txt";
    const std::string path = disk.dir().write("proj/" + name, big);
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), (proj + "/other-name.txt").c_str()), 0);
    }
    // Both versions are recorded before the disk is filled, so the 300 KiB object already exists
    // when the restore is tried.
    ASSERT_EQ(recordFileSnapshot(proj, path, "init", "").entries.size(), 1u);
    disk.dir().write("proj/" + name, small);
    ASSERT_EQ(recordFileSnapshot(proj, path, "save", "").entries.size(), 2u);
  }
  // With little space left, writing the 300 KiB version cannot fit.
  disk.fillLeaving(40 * 1024);
  for (const char* name : {"plain.txt", "linked.txt"}) {
    const std::string path = proj + "/" + name;
    const json reply =
        request("restoreFileSnapshot",
                {{"rootPath", proj}, {"filePath", path}, {"targetHash", sha256Hex(big)}});
    EXPECT_EQ(reply["ok"], false) << name;
    EXPECT_EQ(reply["data"]["error"], "No space left on device") << name;
    // A plain boolean check keeps a failure from printing the 200 KiB contents.
    EXPECT_TRUE(slurp(path) == small) << name;
    EXPECT_EQ(readTimelineEntries(proj, name).size(), 2u) << name;
  }
}

}  // namespace
}  // namespace vantle
