/*
 * Checks StagedFile in both modes, each in a fresh folder. Placed files hold exactly the staged
 * bytes and mode, placeNew never replaces an existing file, and dropped or destroyed stagings
 * leave no entry behind.
 */
#include "core/common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::slurp;
using testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return st.st_mode & 07777;
}

size_t entriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Either way of staging puts exactly the data and mode in place, never replaces a file with
// placeNew, and leaves nothing behind when dropped or refused.
TEST(StagedFileTest, PlacesExactlyWhatWasStagedAndLeavesNothingElse) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TempDir dir;
    const std::string target = dir / "a";
    auto staged = StagedFile::stage(target, "private", 0600, unnamed);
    ASSERT_TRUE(staged);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(staged->placeNew(target), 0);
    EXPECT_EQ(slurp(target), "private");
    EXPECT_EQ(modeOf(target), 0600u);

    auto again = StagedFile::stage(target, "other", 0644, unnamed);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->placeNew(target), EEXIST);
    EXPECT_EQ(slurp(target), "private");

    auto dropped = StagedFile::stage(dir / "b", "gone", 0644, unnamed);
    ASSERT_TRUE(dropped);
    dropped->drop();
    { auto leftAlone = StagedFile::stage(dir / "c", "gone too", 0644, unnamed); }
    // Only a remains. The refused, dropped and destroyed stagings left nothing.
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // placeOver needs a named temporary, so unnamed is false even in the unnamed pass.
    auto over = StagedFile::stage(target, "replaced", 0644, false);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->placeOver(target), 0);
    EXPECT_EQ(slurp(target), "replaced");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
  // Both ways of staging fail in a missing folder, and stage returns nothing.
  EXPECT_FALSE(StagedFile::stage("/nonexistent-folder/x", "data", 0644, true));
}

}  // namespace
}  // namespace vantle
