/*
 * Checks the shared listing rules against small fixed cases and against real folders built in a
 * temporary directory. The table tests feed pairs into fileExtension and naturalLess, and
 * naturalLess is checked both ways so that each row proves a strict order. The walk tests go
 * through the `walk` helper, which records each entry relative to the temporary root and can stop
 * the walk after a set count. They cover both orders, the skip lists, symbolic links, the depth
 * limit and unreadable folders.
 */
#include "core/files/listing_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/unreadable_file.h"

namespace vantle {
namespace {

using testing::TempDir;

TEST(ListingRules, ExtensionRule) {
  // "trailing." gives "" because nothing follows its last dot, a backslash ends the element like
  // "/", and "ÄÖ" checks that lowering reaches beyond ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"Photo.PNG", "png"},  {".gitignore", "gitignore"}, {"Makefile", ""},  {"a.d/Makefile", ""},
      {"a.d\\Makefile", ""}, {"/x/archive.tar.GZ", "gz"}, {"trailing.", ""}, {"", ""},
      {"/p/ÉTÉ.ÄÖ", "äö"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(fileExtension(path), ext) << path;
}

TEST(ListingRules, ListsAreExactAndCaseSensitive) {
  EXPECT_TRUE(isHiddenSkipName("Thumbs.db"));
  EXPECT_FALSE(isHiddenSkipName("thumbs.db"));
  EXPECT_TRUE(isWalkSkipName(".viewer"));
  EXPECT_TRUE(isWalkSkipName("node_modules"));
  // Lookups compare bytes exactly, so a name that differs only in case is not matched.
  EXPECT_FALSE(isWalkSkipName("Node_modules"));
  EXPECT_TRUE(isLazyDirName("vendor"));
  EXPECT_FALSE(isLazyDirName(".git"));
  EXPECT_TRUE(isImageExt("svg"));
  EXPECT_FALSE(isImageExt("SVG"));
  EXPECT_TRUE(isMarkdownExt("mdx"));
  // Every lazy name must be non-empty.
  for (std::string_view name : lazyDirNames) EXPECT_FALSE(name.empty());
}

TEST(ListingRules, LowerCaseIsFullUnicode) {
  // Each capital sigma becomes σ with no word-final form, and ß is kept as it is.
  EXPECT_EQ(lowerCase("ÀÉÎ Straße ΣΑΣ Ж"), "àéî straße σασ ж");
  EXPECT_EQ(lowerCase("A\xff"
                      "B"),
            "a\xff"
            "b");  // invalid bytes pass unchanged
}

// Each row sorts strictly before the next.
TEST(NaturalLess, Examples) {
  // Each row is also checked reversed, so a row fails if its two names tie.
  const std::pair<const char*, const char*> before[] = {
      {"file2", "file10"},
      {"x9z", "x10"},
      {"a1", "a01"},
      {"File", "file"},
      {"b", "B10"},
      {"Img1.png", "img2.png"},
      {"img2.png", "img10.png"},
      {"a", "ab"},
      {"a0", "a00"},
      {"v1.2.9", "v1.2.10"},
      {"x007y", "x08y"},
      {"Äpfel", "äpfel2"},
      {"a", "Z"},                      // lower-cased, so not in byte order
      {"ｆｉｌｅ２", "ｆｉｌｅ１０"},  // fullwidth digits are decimal digits
      {"n\u0663", "n\u0661\u0660"},    // Arabic-Indic 3 before 10
      {"\xff", "\xfe\xfe"},            // invalid UTF-8 still orders
  };
  for (const auto& [a, b] : before) {
    EXPECT_TRUE(naturalLess(a, b)) << a << " < " << b;
    EXPECT_FALSE(naturalLess(b, a)) << b << " !< " << a;
  }
  // An equal pair is not less either way, and the empty name sorts before "a".
  EXPECT_FALSE(naturalLess("same", "same"));
  EXPECT_FALSE(naturalLess("", ""));
  EXPECT_TRUE(naturalLess("", "a"));
}

TEST(NaturalLess, SortsAListing) {
  std::vector<std::string> names = {"img10.png", "img2.png", "Img1.png", "a01", "a1", "B10", "b"};
  // "a1" comes before "a01" because their digit runs tie on the value 1 and "a1" is shorter in
  // code points.
  std::stable_sort(names.begin(), names.end(), naturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a01", "b", "B10", "Img1.png", "img2.png",
                                             "img10.png"}));
}

struct Seen {
  std::string rel;
  bool isDir;
  bool isSymlink;
  int depth;
  bool operator==(const Seen&) const = default;
};

// The root is passed with a trailing "/" while each path is cut after dir.path() and one
// separator, so this relies on walkProject normalizing the root; returning Stop once stopAfter
// entries are recorded ends the walk.
std::vector<Seen> walk(const TempDir& dir, const WalkOptions& options, size_t stopAfter = 1000) {
  std::vector<Seen> seen;
  walkProject(dir.path() + "/", options, [&](const WalkEntry& e) {
    seen.push_back({e.path.substr(dir.path().size() + 1), e.isDir, e.isSymlink, e.depth});
    return seen.size() >= stopAfter ? WalkStep::Stop : WalkStep::Continue;
  });
  return seen;
}

TEST(WalkProject, PreOrderSkipsListsAndDoesNotFollowLinks) {
  TempDir dir;
  dir.write("b10/z.txt", "");
  dir.write("b2/a.txt", "");
  dir.write("B1.txt", "");
  dir.write(".git/config", "");
  dir.write(".viewer/x", "");
  dir.write("node_modules/m.js", "");
  dir.write("src/vendor/v.go", "");
  dir.write("src/Thumbs.db", "");
  dir.write("src/thumbs.db", "");
  // "link" points at b2; the walk must report it as a non-directory symlink and never enter it.
  ASSERT_EQ(::symlink("b2", (dir / "link").c_str()), 0);

  // Byte order puts "B1.txt" first because upper-case bytes sort below lower-case ones, and "b10"
  // before "b2"; .git, .viewer, node_modules, src/vendor and the exact-case src/Thumbs.db are left
  // out while src/thumbs.db stays.
  EXPECT_EQ(walk(dir, {8, WalkOrder::ByteOrder}),
            (std::vector<Seen>{{"B1.txt", false, false, 0},
                               {"b10", true, false, 0},
                               {"b10/z.txt", false, false, 1},
                               {"b2", true, false, 0},
                               {"b2/a.txt", false, false, 1},
                               {"link", false, true, 0},
                               {"src", true, false, 0},
                               {"src/thumbs.db", false, false, 1}}));
  // Natural order compares 2 with 10 by value, so b2 and its subtree come before b10.
  EXPECT_EQ(walk(dir, {8, WalkOrder::Natural}),
            (std::vector<Seen>{{"B1.txt", false, false, 0},
                               {"b2", true, false, 0},
                               {"b2/a.txt", false, false, 1},
                               {"b10", true, false, 0},
                               {"b10/z.txt", false, false, 1},
                               {"link", false, true, 0},
                               {"src", true, false, 0},
                               {"src/thumbs.db", false, false, 1}}));
  // Stopping at the third entry leaves exactly three recorded.
  EXPECT_EQ(walk(dir, {8, WalkOrder::Natural}, 3).size(), 3u);
}

TEST(WalkProject, DepthLimitReadsFoldersUpToMaxDepth) {
  TempDir dir;
  dir.write("d1/d2/d3/f.txt", "");
  // Depth 1 folders are read; the depth 2 folder is met but not read.
  EXPECT_EQ(walk(dir, {1, WalkOrder::ByteOrder}),
            (std::vector<Seen>{{"d1", true, false, 0}, {"d1/d2", true, false, 1}}));
}

TEST(WalkProject, UnreadableFoldersAreSkipped) {
  TempDir dir;
  dir.write("closed/secret.txt", "");
  dir.write("open.txt", "");
  testing::closeForProbe(dir.path(), dir / "closed");
  const auto seen = testing::runUnprivileged([&] {
    std::string out;
    for (const Seen& s : walk(dir, {8, WalkOrder::ByteOrder})) out += s.rel + "\n";
    return out;
  });
  // "closed" still appears because its name is read from the root; only its contents are missing,
  // and the walk goes on to open.txt.
  EXPECT_EQ(seen, "closed\nopen.txt\n");
}

}  // namespace
}  // namespace vantle
