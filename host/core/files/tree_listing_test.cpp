#include "core/files/tree_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::TempDir;

std::shared_ptr<const std::vector<FolderEntry>> entriesOf(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto entries = treeEntriesAt(fd);
  ::close(fd);
  return entries;
}

// "name" for files, "name/" for directories, in the order listed.
std::string listed(const std::string& dir) {
  const auto entries = entriesOf(dir);
  std::string out;
  for (const FolderEntry& e : *entries) out += e.name + (e.isDir ? "/ " : " ");
  return out;
}

TEST(TreeListing, ARememberedFolderStillShowsEveryChange) {
  TempDir dir;
  dir.write("stable/b10.txt", "");
  dir.write("stable/B2.txt", "");
  dir.write("stable/.git/HEAD", "");
  dir.mkdir("stable/sub");
  dir.mkdir("other/target");
  ASSERT_EQ(::symlink("../other/target", (dir / "stable/link").c_str()), 0);
  // Only a folder whose last change is older than the settling time is remembered.
  std::this_thread::sleep_for(kTreeListingSettled + std::chrono::milliseconds(300));

  const std::string stable = dir / "stable";
  EXPECT_EQ(listed(stable), "link/ sub/ B2.txt b10.txt ");
  EXPECT_EQ(entriesOf(stable), entriesOf(stable));  // answered from memory

  // What a link points to changes without its folder changing.
  std::filesystem::remove(dir / "other/target");
  dir.write("other/target", "");
  EXPECT_EQ(listed(stable), "sub/ B2.txt b10.txt link ");

  // Entries added, removed and renamed change the folder's stamps.
  dir.write("stable/a.txt", "");
  EXPECT_EQ(listed(stable), "sub/ a.txt B2.txt b10.txt link ");
  std::filesystem::rename(dir / "stable/B2.txt", dir / "stable/c2.txt");
  std::filesystem::remove(dir / "stable/sub");
  EXPECT_EQ(listed(stable), "a.txt b10.txt c2.txt link ");

  // A folder changed moments ago is read every time.
  EXPECT_NE(entriesOf(stable), entriesOf(stable));
}

TEST(TreeListing, AnUnreadableFolderHasNoEntries) {
  EXPECT_TRUE(treeEntriesAt(-1)->empty());
}

}  // namespace
}  // namespace vantle
