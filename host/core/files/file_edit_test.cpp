/*
 * Tests the edit functions against real temporary folders, covering what a save keeps, what create
 * and rename refuse, and the system messages returned on failure. Each test uses the FileEditTest
 * fixture, which gives it a fresh home and project folder. Some cases only run as root, or on a
 * small mounted file system, and are skipped otherwise. Several table tests rely on the order of
 * their cases, because entries made by earlier cases make later ones collide.
 */
#include "core/files/file_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/small_file_system.h"
#include "testing/temp_dir.h"
#include "testing/unreadable_file.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;
using Kind = EditError::Kind;

// Uses lstat, so a dangling link counts, just as in the code under test.
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Keeps only the permission bits. A failed stat is not checked and yields 0.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Members are built in declaration order, so home exists before xdg points XDG_DATA_HOME inside
// it.
class FileEditTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_DATA_HOME", home / "data"};
  TempDir proj;
};

// A new file is expected at 0644, and a later save must keep the mode it was given afterwards
// (0600) instead of resetting it.
TEST_F(FileEditTest, WriteCreatesAndReplacesWhole) {
  const std::string path = proj / "a.txt";
  EXPECT_FALSE(writeFileContent(path, "first version, longer"));
  EXPECT_EQ(slurp(path), "first version, longer");
  EXPECT_EQ(modeOf(path), 0644u);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_FALSE(writeFileContent(path, "second"));
  EXPECT_EQ(slurp(path), "second");
  EXPECT_EQ(modeOf(path), 0600u);
  // Through a link the target changes and the link stays.
  ASSERT_EQ(::symlink("a.txt", (proj / "link.txt").c_str()), 0);
  EXPECT_FALSE(writeFileContent(proj / "link.txt", "third"));
  EXPECT_EQ(slurp(path), "third");
  EXPECT_EQ(std::filesystem::read_symlink(proj / "link.txt"), "a.txt");
  // No temporary files left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(proj.path()), {}), 2);
}

// A missing parent folder is not created by a save, unlike createEntry.
TEST_F(FileEditTest, WriteFailuresChangeNothing) {
  const auto missing = writeFileContent(proj / "nope/a.txt", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Kind::System);
  EXPECT_EQ(missing->systemMessage,
            "open " + (proj / "nope/a.txt") + ": No such file or directory");
  EXPECT_FALSE(exists(proj / "nope"));
  proj.mkdir("dir");
  const auto onDir = writeFileContent(proj / "dir", "x");
  ASSERT_TRUE(onDir);
  // A directory is refused with the system's "Is a directory" message, and it is not replaced by a
  // file.
  EXPECT_EQ(onDir->systemMessage, "open " + (proj / "dir") + ": Is a directory");
}

// Follows links; a failed stat is ignored and returns a zeroed record.
struct stat statOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}

// A save keeps the file what it was: its inode with all its links, its owner, its mode, the
// symbolic links leading to it, also a dangling one.
TEST_F(FileEditTest, WriteKeepsLinksOwnerAndMode) {
  // Counts calls to keepCurrent, which shows whether a save took the in-place route.
  int kept = 0;
  const auto keep = [&] {
    ++kept;
    return true;
  };
  const std::string a = proj.write("a.txt", "old a");
  // A second hard link forces the save to write in place; a rename would give a.txt a new inode
  // and split it from a-link.txt.
  ASSERT_EQ(::link(a.c_str(), (proj / "a-link.txt").c_str()), 0);
  const ino_t inode = statOf(a).st_ino;
  EXPECT_FALSE(writeFileContent(a, "new a", keep));
  EXPECT_EQ(slurp(proj / "a-link.txt"), "new a");
  EXPECT_EQ(statOf(a).st_ino, inode);
  EXPECT_EQ(statOf(a).st_nlink, 2u);
  // Exactly one call shows that the old content was handed to keepCurrent before the in-place
  // write.
  EXPECT_EQ(kept, 1);  // written in place, so the old content was kept first

  // Without a place for the old content a file that must be written in place is left alone.
  const auto refusedWrite = writeFileContent(a, "newer a", [] { return false; });
  ASSERT_TRUE(refusedWrite);
  EXPECT_EQ(refusedWrite->kind, Kind::NotKept);
  EXPECT_EQ(slurp(a), "new a");

  const std::string b = proj.write("b.txt", "old b");
  ASSERT_EQ(::chmod(b.c_str(), 0640), 0);
  EXPECT_FALSE(writeFileContent(b, "new b", keep));
  EXPECT_EQ(modeOf(b), 0640u);
  // Still 1, because b.txt has a single link and no change of owner, so keepCurrent was not
  // consulted.
  EXPECT_EQ(kept, 1);  // a plain file goes through a synced rename

  // Changing the owner needs root; the unchanged inode then shows that the save wrote in place to
  // keep that owner.
  if (::geteuid() == 0) {
    const std::string c = proj.write("c.txt", "old c");
    ASSERT_EQ(::chown(c.c_str(), 65534, 65534), 0);
    const ino_t cInode = statOf(c).st_ino;
    EXPECT_FALSE(writeFileContent(c, "new c", keep));
    EXPECT_EQ(statOf(c).st_uid, 65534u);
    EXPECT_EQ(statOf(c).st_gid, 65534u);
    EXPECT_EQ(statOf(c).st_ino, cInode);
    EXPECT_EQ(slurp(c), "new c");
  }

  // The link is made before its target folder exists, so the save must follow a dangling link and
  // create sub/target.txt.
  ASSERT_EQ(::symlink("sub/target.txt", (proj / "dangling").c_str()), 0);
  proj.mkdir("sub");
  EXPECT_FALSE(writeFileContent(proj / "dangling", "through the link", keep));
  EXPECT_EQ(std::filesystem::read_symlink(proj / "dangling"), "sub/target.txt");
  EXPECT_EQ(slurp(proj / "sub/target.txt"), "through the link");
}

// A file the user may not write is refused with the system's error, never replaced.
TEST_F(FileEditTest, WriteRefusesAReadOnlyFile) {
  // The folders are opened to everyone, so that only the file's own mode 0444 can make the write
  // fail.
  const std::string dir = proj.mkdir("open");
  const std::string file = proj.write("open/ro.txt", "read only");
  ::chmod(proj.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0777);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // The write runs inside testing::runUnprivileged, and its result comes back as a string: the
  // error message, or "written" when no error occurred.
  const auto answer = testing::runUnprivileged([&] {
    const auto error = writeFileContent(file, "replaced", [] { return true; });
    return error ? error->systemMessage : std::string("written");
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "open " + file + ": Permission denied");
  // Content and mode must both survive the refused write.
  EXPECT_EQ(slurp(file), "read only");
  EXPECT_EQ(modeOf(file), 0444u);
}

// On a full disk a save fails with the system's error and leaves the old content whole, by
// rename or in place.
TEST_F(FileEditTest, WriteOnAFullDiskLeavesTheOldContent) {
  // A 512 KiB file system is mounted; without root the test is skipped.
  testing::SmallFileSystem disk(512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string old(100 * 1024, 'o');
  const std::string plain = disk.dir().write("plain.txt", old);
  // plain.txt has one link and is saved by rename. linked.txt gets a second link and must be
  // written in place, so both routes are tested.
  const std::string linked = disk.dir().write("linked.txt", old);
  ASSERT_EQ(::link(linked.c_str(), (disk.dir() / "linked-2.txt").c_str()), 0);
  // About 64 KiB is left free, which is less than the 300 KiB new content below.
  disk.fillLeaving(64 * 1024);
  const std::string bigger(300 * 1024, 'n');
  // Each save must fail with ENOSPC and leave the full 100 KiB of old content.
  for (const std::string& file : {plain, linked}) {
    const auto error = writeFileContent(file, bigger, [] { return true; });
    ASSERT_TRUE(error) << file;
    EXPECT_NE(error->systemMessage.find("No space left on device"), std::string::npos)
        << error->systemMessage;
    EXPECT_TRUE(slurp(file) == old) << file;
  }
  // The entry count shows that neither failed save left a temporary file in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.dir().path()), {}), 4);
}

// Cases run in order: the later EntryExists rows hit entries that the first rows created,
// including the parent folders "a" and "a/b".
TEST_F(FileEditTest, CreateNamesAndNesting) {
  struct Case {
    const char* name;
    const char* kind;
    std::optional<Kind> error;
    const char* created;  // relative to the project
  };
  // Trimming examples: " /x/ " creates "x"; the C string "\\lib\" loses its backslashes and
  // creates the folder "lib".
  const Case cases[] = {
      {"a/b/c.txt", "file", std::nullopt, "a/b/c.txt"},
      {" /x/ ", "file", std::nullopt, "x"},
      {"\\\\lib\\", "directory", std::nullopt, "lib"},
      {"deep/er", "directory", std::nullopt, "deep/er"},
      {"a/b/c.txt", "file", Kind::EntryExists, nullptr},
      {"a/b", "file", Kind::EntryExists, nullptr},
      {"a", "directory", Kind::EntryExists, nullptr},
      {"../x", "file", Kind::InvalidName, nullptr},
      {"./x", "file", Kind::InvalidName, nullptr},
      {"a/../b", "directory", Kind::InvalidName, nullptr},
      {"a\\..\\b", "file", Kind::InvalidName, nullptr},
      {"..", "file", Kind::InvalidName, nullptr},
      {"  ", "file", Kind::InvalidName, nullptr},
      {"//", "file", Kind::InvalidName, nullptr},
  };
  for (const Case& c : cases) {
    const EditResult r = createEntry(proj.path(), c.name, c.kind);
    if (c.error) {
      ASSERT_TRUE(r.error) << c.name;
      EXPECT_EQ(r.error->kind, *c.error) << c.name;
      continue;
    }
    ASSERT_FALSE(r.error) << c.name << ": " << r.error->systemMessage;
    EXPECT_EQ(r.path, proj / c.created);
    struct stat st {};
    ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), std::string(c.kind) == "directory") << c.name;
  }
  // The file from the first case must be empty at 0644, and the parent made for it must be 0755.
  EXPECT_EQ(slurp(proj / "a/b/c.txt"), "");
  EXPECT_EQ(modeOf(proj / "a/b/c.txt"), 0644u);
  EXPECT_EQ(modeOf(proj / "a/b"), 0755u);
  // An empty parent folder is refused as a name error, not as a path error.
  EXPECT_EQ(createEntry("", "x", "file").error->kind, Kind::InvalidName);
}

// An existing file and a dangling link must both be refused without being written or followed.
TEST_F(FileEditTest, CreateNeverTouchesAnExistingEntry) {
  proj.write("keep.txt", "precious");
  ASSERT_EQ(::symlink("nowhere", (proj / "dangling").c_str()), 0);
  EXPECT_EQ(createEntry(proj.path(), "keep.txt", "file").error->kind, Kind::EntryExists);
  EXPECT_EQ(createEntry(proj.path(), "dangling", "file").error->kind, Kind::EntryExists);
  EXPECT_EQ(slurp(proj / "keep.txt"), "precious");
  // The link's target "nowhere" must not have been created by following the link.
  EXPECT_FALSE(exists(proj / "nowhere"));
  // A file in the way of a parent folder: the file system's message.
  const EditResult r = createEntry(proj.path(), "keep.txt/inner", "file");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, Kind::System);
  EXPECT_NE(r.error->systemMessage.find("Not a directory"), std::string::npos);
}

// Every row renames readme.md and must fail, leaving both files as they were.
TEST_F(FileEditTest, RenameRules) {
  proj.write("readme.md", "r");
  proj.write("other.md", "o");
  struct Case {
    const char* newName;
    Kind error;
  };
  for (const Case& c : {Case{"a:b", Kind::InvalidName}, Case{"a|b", Kind::InvalidName},
                        Case{"a/b", Kind::InvalidName}, Case{"a\\b", Kind::InvalidName},
                        Case{"a*b", Kind::InvalidName}, Case{"\"q\"", Kind::InvalidName},
                        Case{"<x>", Kind::InvalidName}, Case{" \t", Kind::InvalidName},
                        Case{"..", Kind::InvalidName}, Case{".", Kind::InvalidName},
                        Case{"other.md", Kind::EntryExists}}) {
    const EditResult r = renameEntry(proj / "readme.md", c.newName);
    ASSERT_TRUE(r.error) << c.newName;
    EXPECT_EQ(r.error->kind, c.error) << c.newName;
  }
  EXPECT_EQ(renameEntry("", "x").error->kind, Kind::InvalidName);
  // The EntryExists row must not have overwritten other.md.
  EXPECT_EQ(slurp(proj / "other.md"), "o");

  // Surrounding spaces are trimmed, and the letter case changes.
  EditResult r = renameEntry(proj / "readme.md", " README.md ");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.path, proj / "README.md");
  EXPECT_EQ(slurp(proj / "README.md"), "r");
  EXPECT_FALSE(exists(proj / "readme.md"));
  // The same name goes through the from == target branch and must succeed without touching the
  // content.
  r = renameEntry(proj / "README.md", "README.md");  // no change
  ASSERT_FALSE(r.error);
  EXPECT_EQ(slurp(proj / "README.md"), "r");
  // On a case-sensitive file system another spelling is another entry: never replaced.
  proj.write("readme.md", "second");
  // Both spellings are separate entries here, so sameEntry is false and the rename is refused.
  EXPECT_EQ(renameEntry(proj / "README.md", "readme.md").error->kind, Kind::EntryExists);
  EXPECT_EQ(slurp(proj / "readme.md"), "second");

  // The target does not exist, so renameNoReplace runs and its ENOENT message names both paths.
  const auto missing = renameEntry(proj / "gone.txt", "new.txt");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->systemMessage, "rename " + (proj / "gone.txt") + " " +
                                              (proj / "new.txt") + ": No such file or directory");
}

}  // namespace
}  // namespace vantle
