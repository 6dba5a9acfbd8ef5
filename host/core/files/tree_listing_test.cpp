#include "core/files/tree_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

TEST(TreeListing, ALargeFolderThatChangesStaysInOrder) {
  TempDir dir;
  const std::string big = dir.mkdir("big");
  const std::vector<std::string> stems = {"a", "B", "file", "File", "x1y", "caf\xC3\xA9"};
  for (int i = 0; i < 1500; ++i)
    dir.write("big/" + stems[i % stems.size()] + std::to_string(i), "");
  // Read in full order by the plain rule, as a check of the listing kept from before.
  const auto fullOrder = [&] {
    std::vector<FolderEntry> entries;
    readFolderEntries(big, entries);
    for (FolderEntry& e : entries) {
      struct stat st {};
      if (e.isSymlink)
        e.isDir = ::stat((big + "/" + e.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FolderEntry& a, const FolderEntry& b) {
                       if (a.isDir != b.isDir) return a.isDir;
                       return naturalLess(a.name, b.name);
                     });
    std::string out;
    for (const FolderEntry& e : entries) out += e.name + (e.isDir ? "/ " : " ");
    return out;
  };
  EXPECT_EQ(listed(big), fullOrder());
  for (int round = 0; round < 3; ++round) {
    const std::string r = std::to_string(round);
    dir.write("big/new" + r, "");
    dir.write("big/A0" + r, "");
    const int cycle = round * static_cast<int>(stems.size());
    std::filesystem::remove(dir / ("big/file" + std::to_string(cycle + 2)));
    // The same name, now a folder; and a link to one.
    const std::string renamed = "big/B" + std::to_string(cycle + 1);
    std::filesystem::remove(dir / renamed);
    dir.mkdir(renamed);
    ASSERT_EQ(::symlink(".", (big + "/link" + r).c_str()), 0);
    EXPECT_EQ(listed(big), fullOrder()) << round;
  }
}

TEST(TreeListing, AnUnreadableFolderHasNoEntries) {
  EXPECT_TRUE(treeEntriesAt(-1)->empty());
}

}  // namespace
}  // namespace vantle
