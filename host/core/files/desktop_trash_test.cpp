#include "core/files/desktop_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "testing/small_file_system.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;
using Kind = EditError::Kind;

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The record beside a trashed item: "<trash>/info/<name>.trashinfo" for "<trash>/files/<name>".
std::string infoOf(const std::string& trashPath) {
  const fs::path p(trashPath);
  return (p.parent_path().parent_path() / "info" / p.filename()).string() + ".trashinfo";
}

// "Path=" of a record, and whether the record has the form a file manager reads.
std::string recordedPath(const std::string& info) {
  const std::string text = slurp(info);
  static const std::regex form(
      "\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch m;
  return std::regex_match(text, m, form) ? m[1].str() : "malformed: " + text;
}

class DesktopTrashTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_DATA_HOME", home / "data"};
  TempDir proj;
};

TEST(TrashInfoPath, PercentEncodesAllButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(trashInfoPathValue("/home/u/a-b_c.d!~*'()/x"), "/home/u/a-b_c.d!~*'()/x");
  EXPECT_EQ(trashInfoPathValue("/p/my file%.txt"), "/p/my%20file%25.txt");
  EXPECT_EQ(trashInfoPathValue("/p/caf\xC3\xA9#?&=\n"), "/p/caf%C3%A9%23%3F%26%3D%0A");
}

// The home trash of the desktop, with a record a file manager can restore from; undo puts the
// item back and drops the record.
TEST_F(DesktopTrashTest, DeleteAndRestoreRoundTrip) {
  proj.write("pkg/sub/a.txt", "A");
  proj.write("pkg/b.txt", "B");
  const TrashResult t = moveToTrash(proj / "pkg/");
  ASSERT_FALSE(t.error) << t.error->systemMessage;
  EXPECT_EQ(t.originalPath, proj / "pkg");
  EXPECT_EQ(t.trashPath, home / "data/Trash/files/pkg");
  EXPECT_FALSE(exists(proj / "pkg"));
  EXPECT_EQ(slurp(t.trashPath + "/sub/a.txt"), "A");
  EXPECT_EQ(recordedPath(infoOf(t.trashPath)), proj / "pkg");

  // Restoring recreates missing parent folders.
  EXPECT_FALSE(restoreTrashEntry(t.trashPath, proj / "moved/away/pkg"));
  EXPECT_EQ(slurp(proj / "moved/away/pkg/sub/a.txt"), "A");
  EXPECT_FALSE(exists(t.trashPath));
  EXPECT_FALSE(exists(infoOf(t.trashPath)));

  // Same name three times: three items, each with its own record.
  std::vector<TrashResult> items;
  for (const char* content : {"1", "2", "3"}) {
    proj.write("my file%.txt", content);
    items.push_back(moveToTrash(proj / "my file%.txt"));
    ASSERT_FALSE(items.back().error);
  }
  EXPECT_EQ(items[0].trashPath, home / "data/Trash/files/my file%.txt");
  EXPECT_EQ(items[1].trashPath, home / "data/Trash/files/my file%.txt.2");
  EXPECT_EQ(items[2].trashPath, home / "data/Trash/files/my file%.txt.3");
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(slurp(items[i].trashPath), std::to_string(i + 1));
    EXPECT_EQ(recordedPath(infoOf(items[i].trashPath)), proj.path() + "/my%20file%25.txt");
  }
}

TEST_F(DesktopTrashTest, DeleteAndRestoreFailures) {
  EXPECT_EQ(moveToTrash("").error->kind, Kind::PathEmpty);
  const TrashResult missing = moveToTrash(proj / "missing.txt");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->kind, Kind::System);
  EXPECT_NE(missing.error->systemMessage.find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(exists(home / "data/Trash/info/missing.txt.trashinfo"));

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
  EXPECT_TRUE(exists(infoOf(t.trashPath)));
}

// On another file system the item goes to that mount's own trash (a move across file systems is
// impossible), recorded relative to the mount's top, and undo works there too.
TEST_F(DesktopTrashTest, OtherMountsUseTheirOwnTrash) {
  testing::SmallFileSystem disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string top = disk.dir().path();
  disk.dir().write("work/notes.txt", "on the other disk");
  const TrashResult t = moveToTrash(top + "/work/notes.txt");
  ASSERT_FALSE(t.error) << t.error->systemMessage;
  const std::string own = top + "/.Trash-" + std::to_string(::getuid());
  EXPECT_EQ(t.trashPath, own + "/files/notes.txt");
  EXPECT_EQ(slurp(t.trashPath), "on the other disk");
  EXPECT_EQ(recordedPath(infoOf(t.trashPath)), "work/notes.txt");
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(restoreTrashEntry(t.trashPath, t.originalPath));
  EXPECT_EQ(slurp(top + "/work/notes.txt"), "on the other disk");
  EXPECT_FALSE(exists(infoOf(t.trashPath)));

  // An administrator's shared trash (sticky) gets a folder per user.
  ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 01777), 0);
  ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 01777), 0);
  const TrashResult shared = moveToTrash(top + "/work/notes.txt");
  ASSERT_FALSE(shared.error) << shared.error->systemMessage;
  EXPECT_EQ(shared.trashPath, top + "/.Trash/" + std::to_string(::getuid()) + "/files/notes.txt");
  EXPECT_EQ(recordedPath(infoOf(shared.trashPath)), "work/notes.txt");
}

}  // namespace
}  // namespace vantle
