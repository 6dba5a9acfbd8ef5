#include "core/files/file_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;
using Kind = EditError::Kind;

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class FileEditTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_DATA_HOME", home / "data"};
  TempDir proj;
};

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
  EXPECT_EQ(onDir->systemMessage, "open " + (proj / "dir") + ": Is a directory");
}

TEST_F(FileEditTest, CreateNamesAndNesting) {
  struct Case {
    const char* name;
    const char* kind;
    std::optional<Kind> error;
    const char* created;  // relative to the project
  };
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
  EXPECT_EQ(slurp(proj / "a/b/c.txt"), "");
  EXPECT_EQ(modeOf(proj / "a/b/c.txt"), 0644u);
  EXPECT_EQ(modeOf(proj / "a/b"), 0755u);
  EXPECT_EQ(createEntry("", "x", "file").error->kind, Kind::InvalidName);
}

TEST_F(FileEditTest, CreateNeverTouchesAnExistingEntry) {
  proj.write("keep.txt", "precious");
  ASSERT_EQ(::symlink("nowhere", (proj / "dangling").c_str()), 0);
  EXPECT_EQ(createEntry(proj.path(), "keep.txt", "file").error->kind, Kind::EntryExists);
  EXPECT_EQ(createEntry(proj.path(), "dangling", "file").error->kind, Kind::EntryExists);
  EXPECT_EQ(slurp(proj / "keep.txt"), "precious");
  EXPECT_FALSE(exists(proj / "nowhere"));
  // A file in the way of a parent folder: the file system's message.
  const EditResult r = createEntry(proj.path(), "keep.txt/inner", "file");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, Kind::System);
  EXPECT_NE(r.error->systemMessage.find("Not a directory"), std::string::npos);
}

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
  EXPECT_EQ(slurp(proj / "other.md"), "o");

  EditResult r = renameEntry(proj / "readme.md", " README.md ");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.path, proj / "README.md");
  EXPECT_EQ(slurp(proj / "README.md"), "r");
  EXPECT_FALSE(exists(proj / "readme.md"));
  r = renameEntry(proj / "README.md", "README.md");  // no change
  ASSERT_FALSE(r.error);
  EXPECT_EQ(slurp(proj / "README.md"), "r");
  // On a case-sensitive file system another spelling is another entry: never replaced.
  proj.write("readme.md", "second");
  EXPECT_EQ(renameEntry(proj / "README.md", "readme.md").error->kind, Kind::EntryExists);
  EXPECT_EQ(slurp(proj / "readme.md"), "second");

  const auto missing = renameEntry(proj / "gone.txt", "new.txt");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->systemMessage, "rename " + (proj / "gone.txt") + " " +
                                              (proj / "new.txt") + ": No such file or directory");
}

TEST_F(FileEditTest, DeleteAndRestoreRoundTrip) {
  proj.write("pkg/sub/a.txt", "A");
  proj.write("pkg/b.txt", "B");
  const TrashResult t = moveToTrash(proj / "pkg/");
  ASSERT_FALSE(t.error) << t.error->systemMessage;
  EXPECT_EQ(t.originalPath, proj / "pkg");
  EXPECT_FALSE(exists(proj / "pkg"));
  const std::string trash = home / "data/Viewer/Trash/";
  ASSERT_EQ(t.trashPath.rfind(trash, 0), 0u) << t.trashPath;
  const std::string entry = t.trashPath.substr(trash.size());
  EXPECT_EQ(entry.size(), 19 + 4u) << entry;  // nanoseconds since 1970, "_", the name
  EXPECT_EQ(entry.substr(19), "_pkg");
  EXPECT_EQ(slurp(t.trashPath + "/sub/a.txt"), "A");

  // Restoring recreates missing parent folders.
  EXPECT_FALSE(restoreTrashEntry(t.trashPath, proj / "moved/away/pkg"));
  EXPECT_EQ(slurp(proj / "moved/away/pkg/sub/a.txt"), "A");
  EXPECT_FALSE(exists(t.trashPath));

  // Same name twice: two trash entries.
  proj.write("n.txt", "1");
  const TrashResult first = moveToTrash(proj / "n.txt");
  proj.write("n.txt", "2");
  const TrashResult second = moveToTrash(proj / "n.txt");
  ASSERT_FALSE(first.error);
  ASSERT_FALSE(second.error);
  EXPECT_NE(first.trashPath, second.trashPath);
  EXPECT_EQ(slurp(first.trashPath), "1");
  EXPECT_EQ(slurp(second.trashPath), "2");
}

TEST_F(FileEditTest, DeleteAndRestoreFailures) {
  EXPECT_EQ(moveToTrash("").error->kind, Kind::PathEmpty);
  const TrashResult missing = moveToTrash(proj / "missing.txt");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->kind, Kind::System);
  EXPECT_NE(missing.error->systemMessage.find("No such file or directory"), std::string::npos);

  // A restore never replaces what took the place in the meantime.
  proj.write("x.txt", "old");
  const TrashResult t = moveToTrash(proj / "x.txt");
  ASSERT_FALSE(t.error);
  proj.write("x.txt", "new");
  const auto err = restoreTrashEntry(t.trashPath, proj / "x.txt");
  ASSERT_TRUE(err);
  EXPECT_NE(err->systemMessage.find("File exists"), std::string::npos);
  EXPECT_EQ(slurp(proj / "x.txt"), "new");
  EXPECT_EQ(slurp(t.trashPath), "old");
}

}  // namespace
}  // namespace vantle
