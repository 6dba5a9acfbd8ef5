/*
 * Tests for the project tree listing, in three forms. buildTree gives full JSON records of a
 * folder's entries down to a depth. buildCompactTree gives a text listing in which a file is its
 * name and a folder is a one- or two-element array, and that listing must stand for exactly the
 * same records. compactTreeChangesPayload sends a listing as changes against one kept in SentTrees
 * under a tag. The helpers render, expandCompact, applyChanges and compactOf turn each form into
 * one that can be compared, so most tests compare a listing against a fresh walk of a TempDir
 * after links, closed folders or concurrent writes.
 */
#include "core/files/project_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "core/files/listing_rules.h"
#include "testing/temp_dir.h"
#include "testing/unreadable_file.h"

namespace vantle {
namespace {

using testing::TempDir;

// "name" for files, "name/" with "{...}" when loaded or "~" when not, for directories.
std::string render(const nlohmann::json& nodes) {
  std::string out;
  // Example: a loaded "src" holding a.txt followed by an unloaded node_modules renders as
  // "src/{a.txt} node_modules/~", with entries joined by single spaces at every level.
  for (const auto& n : nodes) {
    if (!out.empty()) out += ' ';
    out += n["name"].get<std::string>();
    if (n["kind"] == "directory") {
      // Recursion follows only directories whose childrenLoaded is true; an unloaded one has no
      // "children" key to read.
      out += n["childrenLoaded"] == true ? "/{" + render(n["children"]) + "}" : "/~";
    }
  }
  return out;
}

TEST(BuildTree, HidesOnlyGitNamesAndLeavesHeavyFoldersUnloaded) {
  TempDir dir;
  dir.write(".git/HEAD", "");
  dir.write(".viewer/timelines/x.json", "");
  dir.write("node_modules/lib/index.js", "");
  dir.write("src/Thumbs.db", "");
  dir.write("src/thumbs.db", "");
  dir.write("src/.DS_Store", "");
  dir.write("img10.png", "");
  dir.write("img2.png", "");
  dir.write("Img1.png", "");
  dir.mkdir("empty");
  // The expected order puts directories before files and compares names without regard to case,
  // with digit runs compared by value (Img1, img2, img10). Only the exact-case Thumbs.db and
  // .DS_Store are dropped, while thumbs.db stays. An empty folder is loaded with no children, and
  // node_modules is listed but left unloaded.
  EXPECT_EQ(render(buildTree(dir.path(), 0, kReadTreeMaxDepth)),
            ".viewer/{timelines/{x.json}} empty/{} node_modules/~ src/{thumbs.db} Img1.png "
            "img2.png img10.png");
}

TEST(BuildTree, SymbolicLinksListAsWhatTheyPointTo) {
  TempDir dir;
  dir.write("real/inner.txt", "");
  // A link to a folder is listed as a directory and loaded with the target's entries, so it sorts
  // among the directories.
  ASSERT_EQ(::symlink("real", (dir / "alias").c_str()), 0);
  // A link whose target does not exist is listed as a file, which is why "dangling" comes after
  // both directories.
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  EXPECT_EQ(render(buildTree(dir.path(), 0, kReadTreeMaxDepth)),
            "alias/{inner.txt} real/{inner.txt} dangling");
}

TEST(BuildTree, DepthLimits) {
  TempDir dir;
  dir.write("l0/l1/l2/l3/l4/l5/l6/f.txt", "");
  // readTree: six levels of entries; the directory on the sixth level comes unloaded.
  EXPECT_EQ(render(buildTree(dir.path(), 0, kReadTreeMaxDepth)), "l0/{l1/{l2/{l3/{l4/{l5/~}}}}}");
  // readDirectory: the folder and its subfolders' entries.
  EXPECT_EQ(render(buildTree(dir / "l0", 0, kReadDirectoryMaxDepth)), "l1/{l2/~}");
  // Asked for directly, a lazy folder lists its contents and expands one level as usual.
  dir.write("node_modules/pkg/lib/a.js", "");
  // Here the node_modules folder is the starting folder, so its entries load; only the level below
  // pkg stays unloaded.
  EXPECT_EQ(render(buildTree(dir / "node_modules", 0, kReadDirectoryMaxDepth)), "pkg/{lib/~}");
}

TEST(BuildTree, PathsAreNormalized) {
  TempDir dir;
  dir.write("sub/a.txt", "");
  // The redundant slashes, the "." and the trailing slash are all folded away, so the record's
  // path is the plain dir/sub/a.txt. A file record carries only name, path and kind.
  EXPECT_EQ(buildTree(dir.path() + "//./sub/", 0, 1),
            (nlohmann::json{{{"name", "a.txt"}, {"path", dir / "sub/a.txt"}, {"kind", "file"}}}));
}

TEST(BuildTree, MissingAndUnreadableFoldersAreEmpty) {
  // Neither a missing folder nor an empty path is an error; each gives an empty array.
  EXPECT_EQ(buildTree("/nonexistent/folder", 0, 5), nlohmann::json::array());
  EXPECT_EQ(buildTree("", 0, 5), nlohmann::json::array());
  TempDir dir;
  dir.write("closed/a.txt", "");
  dir.write("b.txt", "");
  testing::closeForProbe(dir.path(), dir / "closed");
  // Under runUnprivileged the closed folder still appears as a loaded directory, just with no
  // children, next to b.txt.
  const auto out =
      testing::runUnprivileged([&] { return render(buildTree(dir.path(), 0, kReadTreeMaxDepth)); });
  EXPECT_EQ(out, "closed/{} b.txt");
}

TEST(BuildTree, DirectoryRecords) {
  TempDir dir;
  dir.write("node_modules/x.js", "");
  dir.write("src/a.go", "");
  // An unloaded directory has childrenLoaded false and no "children" key at all, while a loaded
  // one carries both.
  EXPECT_EQ(buildTree(dir.path(), 0, 5),
            nlohmann::json::parse(R"([
              {"name": "node_modules", "path": ")" +
                                  (dir / "node_modules") +
                                  R"(", "kind": "directory", "childrenLoaded": false},
              {"name": "src", "path": ")" +
                                  (dir / "src") +
                                  R"(", "kind": "directory", "childrenLoaded": true, "children": [
                {"name": "a.go", "path": ")" +
                                  (dir / "src/a.go") + R"(", "kind": "file"}]}])"));
}

// The full records a compact listing stands for, rebuilt as the page rebuilds them.
nlohmann::json expandCompact(const std::string& dir, const nlohmann::json& entries) {
  // Builds each path with childPath from the folder the entries sit in, so nested entries get full
  // paths. Example: ["src", ["a.go"]] under /p becomes a loaded /p/src holding the file
  // /p/src/a.go.
  nlohmann::json nodes = nlohmann::json::array();
  for (const auto& e : entries) {
    if (e.is_string()) {
      nodes.push_back(
          {{"name", e}, {"path", childPath(dir, e.get<std::string>())}, {"kind", "file"}});
      continue;
    }
    const std::string name = e[0].get<std::string>();
    const std::string path = childPath(dir, name);
    nlohmann::json node = {{"name", name}, {"path", path}, {"kind", "directory"}};
    // A two-element array is a loaded folder with its children, and a one-element array is a
    // folder left unloaded.
    node["childrenLoaded"] = e.size() == 2;
    if (e.size() == 2) node["children"] = expandCompact(path, e[1]);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

TEST(BuildCompactTree, StandsForExactlyTheFullRecords) {
  TempDir dir;
  dir.write(".git/HEAD", "");
  dir.write(".viewer/timelines/x.json", "");
  dir.write("node_modules/lib/index.js", "");
  dir.write("src/Thumbs.db", "");
  dir.write("src/b10.txt", "");
  dir.write("src/B2.txt", "");
  dir.write("l0/l1/l2/l3/l4/l5/l6/f.txt", "");
  dir.write("closed/a.txt", "");
  dir.mkdir("empty");
  ASSERT_EQ(::symlink("src", (dir / "alias").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  testing::closeForProbe(dir.path(), dir / "closed");
  struct Case {
    std::string path;
    int maxDepth;
  };
  // The cases cover the root at full depth, an unnormalized path, directory depth below l0, a lazy
  // folder asked for directly, a missing folder and an empty path.
  for (const Case& c : {Case{dir.path(), kReadTreeMaxDepth}, Case{dir.path() + "//./", 2},
                        Case{dir / "l0", kReadDirectoryMaxDepth}, Case{dir / "node_modules", 1},
                        Case{dir / "missing", 5}, Case{"", 5}}) {
    // The whole comparison runs unprivileged because the tree contains the closed folder, and both
    // listings must see it the same way.
    const auto out = testing::runUnprivileged([&] {
      const CompactTree compact = buildCompactTree(c.path, 0, c.maxDepth);
      const nlohmann::json full = buildTree(c.path, 0, c.maxDepth);
      const bool same =
          expandCompact(compact.base, nlohmann::json::parse(compact.entriesJson)) == full;
      return (same ? "same " : "differs ") + compact.base + " " + render(full);
    });
    // The expected base is the normalized path, except that an empty path keeps an empty base.
    const std::string base = c.path.empty() ? "" : normPath(c.path);
    EXPECT_TRUE(out && out->starts_with("same " + base + " ")) << c.path << ": " << *out;
  }
  EXPECT_EQ(nlohmann::json::parse(buildCompactTree(dir / "src", 0, 1).entriesJson),
            nlohmann::json::parse(R"(["B2.txt", "b10.txt"])"));
  // At depth 0 nothing loads, so the first entry is the one-element array for .viewer.
  EXPECT_EQ(nlohmann::json::parse(buildCompactTree(dir.path(), 0, 0).entriesJson)[0],
            nlohmann::json::parse(R"([".viewer"])"));
}

// The listing is written as text, not through a JSON value: names that need escaping must come
// out exactly as the bridge's encoder writes them, so the page reads the same names.
TEST(BuildCompactTree, WritesEveryNameAsTheBridgeEncoderWould) {
  TempDir dir;
  const std::vector<std::string> names = {"plain.txt",
                                          "quote\"d",
                                          "back\\slash",
                                          "tag<b>&amp;",
                                          "line\nbreak",
                                          "tab\tch",
                                          "caf\xC3\xA9",
                                          "sep\xE2\x80\xA8"
                                          "ara",
                                          "bad\xFF\xFE"
                                          "bytes",
                                          "\xE2\x82\xAC euro",
                                          "dir \"q\""};
  // Only the quoted directory gets a child, so the listing holds a nested array whose names need
  // escaping as well.
  for (const std::string& name : names) dir.write(name == "dir \"q\"" ? name + "/in<1>" : name, "");
  // The trailing slash is given only to buildCompactTree, so the expected base also checks that it
  // is normalized away.
  const CompactTree compact = buildCompactTree(dir.path() + "/", 0, 1);
  nlohmann::json expected = nlohmann::json::array();
  // The expected listing is built from buildTree records in the compact shape and then encoded as
  // one value by encodeJsonForScript.
  for (const nlohmann::json& node : buildTree(dir.path(), 0, 1)) {
    if (node["kind"] == "file") {
      expected.push_back(node["name"]);
      continue;
    }
    nlohmann::json children = nlohmann::json::array();
    for (const nlohmann::json& child : node["children"]) children.push_back(child["name"]);
    expected.push_back(nlohmann::json::array({node["name"], children}));
  }
  // Byte-for-byte equality is required, not equality after parsing, since the page receives the
  // text as written.
  EXPECT_EQ(compact.entriesJson, encodeJsonForScript(expected).value());
  EXPECT_EQ(compactTreePayload(compact),
            encodeJsonForScript({{"base", normPath(dir.path())}, {"entries", expected}}).value());
  // The encoder escapes these characters, and so must the text the listing writes by hand.
  EXPECT_EQ(compact.entriesJson.find_first_of("<>&\n"), std::string::npos);
}

// A list of changes applied to the compact list the page holds, as the page applies it; a number
// where no old list stands behind it is a fault.
nlohmann::json applyChanges(const nlohmann::json& items, const nlohmann::json* old) {
  nlohmann::json out = nlohmann::json::array();
  // at counts how many of the old entries the numbers have consumed so far.
  size_t at = 0;
  for (const nlohmann::json& item : items) {
    if (item.is_number_integer()) {
      const long n = item.get<long>();
      // A positive n copies the next n old entries, and a negative n passes over |n| of them.
      // Example: old ["a","b","c"] with items [2,"x",-1] gives ["a","b","x"]. Zero, an overrun or
      // having no old list is a fault.
      if (old == nullptr || n == 0 || at + std::labs(n) > old->size()) {
        ADD_FAILURE() << "a number without its old entries: " << items.dump();
        return out;
      }
      for (long k = 0; k < n; ++k) out.push_back((*old)[at + k]);
      at += std::labs(n);
      continue;
    }
    if (item.is_array() && item.size() == 2) {
      const nlohmann::json* before = nullptr;
      // The loop does not break, so if two old folders share a name, the last one's children are
      // the ones changed.
      for (size_t k = 0; old != nullptr && k < old->size(); ++k) {
        const nlohmann::json& o = (*old)[k];
        if (o.is_array() && o.size() == 2 && o[0] == item[0]) before = &o[1];
      }
      // The children are changes against the old folder's children; where the old list has no such
      // folder, any number inside is a fault.
      out.push_back(nlohmann::json::array({item[0], applyChanges(item[1], before)}));
      continue;
    }
    // Plain names and one-element folder arrays are new entries and are copied as they are.
    out.push_back(item);
  }
  return out;
}

TEST(CompactTreeChanges, RebuildExactlyTheNewListingFromTheOldOne) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const TempDir&) {}},
      {"a file added at the top", [](const TempDir& d) { d.write("added.txt", ""); }},
      {"a file added deep down", [](const TempDir& d) { d.write("a/b/c/new.h", ""); }},
      {"a file removed", [](const TempDir& d) { fs::remove(d / "a/b/two.h"); }},
      {"a file renamed", [](const TempDir& d) { fs::rename(d / "a/one.h", d / "a/z1.h"); }},
      {"a folder renamed", [](const TempDir& d) { fs::rename(d / "a/b", d / "a/c"); }},
      {"a folder removed", [](const TempDir& d) { fs::remove_all(d / "a/b"); }},
      {"a folder turned into a file",
       [](const TempDir& d) {
         fs::remove_all(d / "a/b");
         d.write("a/b", "");
       }},
      {"a file turned into a folder",
       [](const TempDir& d) {
         fs::remove(d / "a/one.h");
         d.write("a/one.h/in.h", "");
       }},
      {"a link pointed at another folder",
       [](const TempDir& d) {
         fs::remove(d / "links/to");
         fs::create_directory_symlink("../a", d / "links/to");
       }},
      {"the folder behind a link changed", [](const TempDir& d) { d.write("x/later.h", ""); }},
      {"a link's target replaced by a file",
       [](const TempDir& d) {
         fs::remove_all(d / "x");
         d.write("x", "");
       }},
      {"beyond the depth limit", [](const TempDir& d) { d.write("l0/l1/l2/l3/l4/l5/g.txt", ""); }},
      {"many changes at once",
       [](const TempDir& d) {
         // Removes every third file, f0 through f27, ten in all.
         for (int i = 0; i < 30; i += 3) fs::remove(d / ("many/f" + std::to_string(i)));
         d.write("many/f05", "");
         d.write("many/g", "");
         d.write("a/b/c/d/e.h", "");
       }},
  };
  // Each case starts from its own fresh TempDir and SentTrees, so no change carries over into the
  // next case.
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("a/one.h", "");
    dir.write("a/b/two.h", "");
    dir.write("a/b/c/three.h", "");
    dir.write("x/in.h", "");
    dir.write("l0/l1/l2/l3/l4/l5/f.txt", "");
    dir.write("node_modules/m.js", "");
    for (int i = 0; i < 30; ++i) dir.write("many/f" + std::to_string(i), "");
    dir.mkdir("links");
    // The link links/to points at x, so a change inside x must also appear under links/to.
    fs::create_directory_symlink("../x", dir / "links/to");
    SentTrees sent;
    const auto first =
        nlohmann::json::parse(compactTreeChangesPayload(dir.path(), kReadTreeMaxDepth, {}, sent));
    // A request without a tag receives a whole listing, marked by having no "since".
    EXPECT_FALSE(first.contains("since"));
    c.change(dir);
    const auto next = nlohmann::json::parse(compactTreeChangesPayload(
        dir.path(), kReadTreeMaxDepth, first["tag"].get<uint64_t>(), sent));
    const auto fresh =
        nlohmann::json::parse(buildCompactTree(dir.path(), 0, kReadTreeMaxDepth).entriesJson);
    EXPECT_EQ(next["since"], first["tag"]) << c.what;
    EXPECT_GT(next["tag"], first["tag"]) << c.what;
    EXPECT_EQ(next["base"], normPath(dir.path())) << c.what;
    // The old entries are the first whole listing, so applying the changes must give exactly what
    // a fresh compact walk gives.
    EXPECT_EQ(applyChanges(next["entries"], &first["entries"]), fresh) << c.what;
    // What stayed as it was is not written again.
    EXPECT_EQ(next["entries"].dump().find("node_modules"), std::string::npos) << c.what;
  }
}

TEST(CompactTreeChanges, WholeListingWithoutAKeptOneOfTheSameFolder) {
  TempDir dir;
  dir.write("src/a.txt", "");
  dir.write("b.txt", "");
  SentTrees sent;
  const auto whole = [&](const std::string& path) {
    return nlohmann::json::parse(buildCompactTree(path, 0, kReadTreeMaxDepth).entriesJson);
  };
  const auto payload = [&](const std::string& path, std::optional<uint64_t> since) {
    return nlohmann::json::parse(compactTreeChangesPayload(path, kReadTreeMaxDepth, since, sent));
  };
  // A whole listing carries exactly three keys: base, entries and tag.
  const auto first = payload(dir.path(), std::nullopt);
  EXPECT_EQ(first, (nlohmann::json{{"base", normPath(dir.path())},
                                   {"entries", whole(dir.path())},
                                   {"tag", first["tag"]}}));
  // Another folder, or a tag never given: the whole listing.
  const auto other = payload(dir / "src", first["tag"].get<uint64_t>());
  EXPECT_FALSE(other.contains("since"));
  EXPECT_EQ(other["entries"], whole(dir / "src"));
  EXPECT_FALSE(payload(dir.path(), 999).contains("since"));
  // The same folder at a different depth is also sent whole, so a kept listing is matched on depth
  // as well as folder.
  const auto shallow = nlohmann::json::parse(
      compactTreeChangesPayload(dir.path(), 0, first["tag"].get<uint64_t>(), sent));
  EXPECT_FALSE(shallow.contains("since"));
  EXPECT_EQ(shallow["entries"], nlohmann::json::parse(R"([["src"], "b.txt"])"));
  // Only the last few listings are kept.
  for (int i = 0; i < 4; ++i) payload(dir.path(), std::nullopt);
  const auto late = payload(dir.path(), first["tag"].get<uint64_t>());
  EXPECT_FALSE(late.contains("since"));
  EXPECT_EQ(late["entries"], whole(dir.path()));
  // With nothing changed since the late listing, the change list is just [2], meaning copy both
  // old entries, src and b.txt.
  EXPECT_EQ(payload(dir.path(), late["tag"].get<uint64_t>())["entries"],
            nlohmann::json::parse("[2]"));
  EXPECT_EQ(payload("", std::nullopt)["entries"], nlohmann::json::array());
}

TEST(SentTrees, ForgottenListingsAreLetGoOfWhenAsked) {
  SentTrees sent;
  auto first = std::make_shared<const TreeListed>();
  const std::weak_ptr<const TreeListed> watch = first;
  const uint64_t tag = sent.keep(std::move(first));
  for (int i = 0; i < 4; ++i) sent.keep(std::make_shared<const TreeListed>());
  // The forgotten listing can no longer be found by its tag, yet it is still held until
  // dropForgotten runs.
  EXPECT_EQ(sent.find(tag), nullptr);
  EXPECT_FALSE(watch.expired());
  sent.dropForgotten();
  EXPECT_TRUE(watch.expired());
  // The newest listing, kept four tags later, is still found.
  EXPECT_NE(sent.find(tag + 4), nullptr);
}

// The compact entries of a walk that keeps nothing from earlier tree reads: the full records,
// read folder by folder from descriptors, with their repetition left out.
nlohmann::json compactOf(const nlohmann::json& nodes) {
  // The inverse of expandCompact, except that no paths are produced: a file becomes its name, a
  // loaded folder [name, children] and an unloaded folder [name].
  nlohmann::json out = nlohmann::json::array();
  for (const nlohmann::json& node : nodes) {
    if (node["kind"] == "file") {
      out.push_back(node["name"]);
    } else if (node["childrenLoaded"] == true) {
      out.push_back(nlohmann::json::array({node["name"], compactOf(node["children"])}));
    } else {
      out.push_back(nlohmann::json::array({node["name"]}));
    }
  }
  return out;
}

// Listings kept between tree reads against a fresh walk, after each of a series of changes on
// disk made one after another in the same tree: what a read keeps must never hide a change,
// whichever way the folder or the way to it changed.
TEST(CompactTreeChanges, KeptListingsFollowEverySeriesOfChanges) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string root = normPath(dir.path());
  for (const char* f : {"a/one.h", "a/b/two.h", "a/b/c/three.h", "x/in.h", "top.txt"})
    dir.write(f, "");
  // The 1500 files make one folder large, so the steps below change names in a long list.
  for (int i = 0; i < 1500; ++i) dir.write("big/f" + std::to_string(i) + ".json", "");
  // A second temporary folder outside the tree, where folders can be moved out and later brought
  // back.
  TempDir outside;
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"a file added at the top", [&] { dir.write("added.txt", ""); }},
      {"a file added deep down", [&] { dir.write("a/b/c/new.h", ""); }},
      {"files come and go in a large folder",
       [&] {
         // The dot-prefixed temporary name is renamed away, a removed file's name becomes a
         // folder, and a .DS_Store appears that the listing drops.
         dir.write("big/f0.5.json", "");
         dir.write("big/F7.json", "");
         dir.write("big/.tmp-writing~", "");
         fs::rename(dir / "big/.tmp-writing~", dir / "big/moved-in.json");
         fs::remove(dir / "big/f3.json");
         fs::remove(dir / "big/f1499.json");
         dir.mkdir("big/f3.json");
         dir.write("big/.DS_Store", "");
       }},
      {"hundreds of names in one folder",
       [&] {
         for (int i = 0; i < 400; ++i) fs::remove(dir / ("big/f" + std::to_string(i) + ".json"));
         dir.write("big/after.json", "");
       }},
      {"a folder renamed and its old path made again",
       [&] {
         fs::rename(dir / "a/b", dir / "a/renamed");
         dir.write("a/b/c/other.h", "");
       }},
      {"a folder moved out of the tree and back under another name",
       [&] {
         fs::rename(dir / "a/renamed", outside / "away");
         dir.write(outside / "away/c/while-away.h", "");
         fs::rename(outside / "away", dir / "x/back");
       }},
      {"two folders swap names",
       [&] {
         fs::rename(dir / "a", dir / "swap");
         fs::rename(dir / "x", dir / "a");
         fs::rename(dir / "swap", dir / "x");
       }},
      {"a folder replaced by a link to another",
       [&] {
         fs::remove_all(dir / "x/b");
         fs::create_directory_symlink("../a", dir / "x/b");
       }},
      {"the folder behind the link changed", [&] { dir.write("a/behind-link.h", ""); }},
      {"a link's target replaced by a file",
       [&] {
         fs::remove_all(dir / "a");
         dir.write("a", "");
       }},
      {"hidden names appear", [&] { dir.write("x/.git/HEAD", ""); }},
      {"the root replaced by another folder",
       [&] {
         // The root folder is moved away and the write creates a new folder at the same path, so
         // the kept listing now describes a folder that no longer sits there.
         fs::rename(root, outside / "old-root");
         dir.write("fresh/only.h", "");
       }},
  };
  SentTrees sent;
  auto last = nlohmann::json::parse(compactTreeChangesPayload(root, kReadTreeMaxDepth, {}, sent));
  for (const Step& step : steps) {
    step.change();
    // The fresh walk is taken before the changes payload, so both see the disk after the step.
    const auto fresh = compactOf(buildTree(root, 0, kReadTreeMaxDepth));
    const auto next = nlohmann::json::parse(
        compactTreeChangesPayload(root, kReadTreeMaxDepth, last["tag"].get<uint64_t>(), sent));
    // If a step ever got a whole listing instead, applyChanges would misread it, so this stops the
    // test there.
    ASSERT_EQ(next["since"], last["tag"]) << step.what;
    EXPECT_EQ(applyChanges(next["entries"], &last["entries"]), fresh) << step.what;
    EXPECT_EQ(nlohmann::json::parse(buildCompactTree(root, 0, kReadTreeMaxDepth).entriesJson),
              fresh)
        << step.what;
    last = next;
    // Stores the full listing rather than the change list, because the next step's numbers refer
    // to whole old entries.
    last["entries"] = fresh;
  }
}

// Changes racing the reads, and more at once than the system queues for a reader (the queue
// overflows and its notifications are lost): once the changes stop, one read shows them all.
TEST(CompactTreeChanges, KeptListingsCatchUpWithChangesDuringReadsAndLostNotifications) {
  TempDir dir;
  const std::string root = normPath(dir.path());
  for (const char* f : {"p/q/r.h", "s/t.h", "u.txt", "many/0"}) dir.write(f, "");
  // Each check compares the compact listing with a full walk that keeps nothing between reads.
  const auto readMatchesFreshWalk = [&] {
    EXPECT_EQ(nlohmann::json::parse(buildCompactTree(root, 0, kReadTreeMaxDepth).entriesJson),
              compactOf(buildTree(root, 0, kReadTreeMaxDepth)));
  };
  readMatchesFreshWalk();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string n = std::to_string(i);
      dir.write("p/q/w" + n, "");
      dir.write("s/d" + n + "/f", "");
      // Every third pass removes an earlier d folder, so folders are also vanishing while the
      // reads run.
      if (i % 3 == 0) std::filesystem::remove_all(dir / ("s/d" + std::to_string(i / 3)));
    }
  });
  // The 40 reads run during the writes, and their results are not checked; only the read after the
  // writer stops must be right.
  for (int i = 0; i < 40; ++i) buildCompactTree(root, 0, kReadTreeMaxDepth);
  stop.store(true);
  writer.join();
  readMatchesFreshWalk();

  // Reads the system's limit on queued events, with 16384 as the starting value.
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  int limit = 16384;
  limitFile >> limit;
  // Writes as many new files as the queue holds, then two more changes in other folders, and all
  // of them must show in one read.
  for (int i = 1; i <= limit; ++i) dir.write("many/" + std::to_string(i), "");
  dir.write("p/q/after-the-flood.h", "");
  dir.write("s/late/one.h", "");
  readMatchesFreshWalk();
}

}  // namespace
}  // namespace vantle
