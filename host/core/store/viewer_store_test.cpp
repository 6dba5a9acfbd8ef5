#include "core/store/viewer_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/store/sha256.h"
#include "testing/small_file_system.h"
#include "testing/temp_dir.h"
#include "testing/unreadable_file.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::slurp;
using testing::TempDir;

constexpr int64_t kT0 = 1718000000000;

int64_t mtimeMsOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Name, size, modification time and inode of every file of the store: equal maps mean nothing
// was written.
std::map<std::string, std::string> storeState(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(root + "/.viewer")) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    state[e.path().string()] = std::to_string(st.st_size) + "/" + std::to_string(st.st_ino) + "/" +
                               std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec);
  }
  return state;
}

std::vector<std::string> sources(const std::vector<json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["source"]);
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  // Writes rel with content and records it at time now.
  SnapshotResult put(const std::string& rel, const std::string& content, const std::string& source,
                     int64_t now, const std::string& label = "") {
    const std::string path = dir.write(rel, content);
    return recordFileSnapshotAt(dir.path(), path, source, label, now);
  }
  std::vector<json> timeline(const std::string& rel) {
    return readTimelineEntries(dir.path(), rel);
  }

  TempDir dir;
};

TEST(LineDiffTest, CountsUnmatchedLinesAsMultisets) {
  struct Case {
    std::string oldText, newText;
    LineDiff want;
  } cases[] = {
      {"a\nb\n", "b\na\n", {0, 0}},    // moved lines count nothing
      {"a", "a\n", {1, 0}},            // a final line feed yields an empty last line
      {"", "x\ny", {2, 0}},            // an empty text has no lines
      {"x\ny", "", {0, 2}},            //
      {"a\nb\nc", "a\nB\nc", {1, 1}},  // one changed line
      {"a\na\nb", "a\nb\nb", {1, 1}},  // copies are matched one by one
      {"a\r\nb", "a\nb", {1, 1}},      // "\r" stays part of its line
      {"same\n", "same\n", {0, 0}},    //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countLineDiff(c.oldText, c.newText), c.want) << c.oldText << " -> " << c.newText;
  }
}

TEST(RelativeInRootTest, StripsTheNormalizedRoot) {
  struct Case {
    std::string root, file, rel;
    bool inside;
  } cases[] = {
      {"/p/app", "/p/app/src/index.ts", "src/index.ts", true},
      {"/p/app/", "/p/app//src/./x.ts", "src/x.ts", true},
      {"/p/app", "/p/app", "", false},      // the folder itself
      {"/p/app", "/p/apple/x", "", false},  // a sibling sharing the prefix
      {"/p/app", "/p/App/x", "", false},    // letter case matters
      {"/p/app", "/p/app/../etc/x", "", false},
      {"/", "/etc/hosts", "etc/hosts", true},  // a project at the file-system root
      {"", "/etc/hosts", "", false},           // no root is no project
      {"p/app", "p/app/x", "", false},         // nor is a relative one
  };
  for (const auto& c : cases) {
    const RelativePath rp = relativeInRoot(c.root, c.file);
    EXPECT_EQ(rp.inside, c.inside) << c.root << " " << c.file;
    EXPECT_EQ(rp.rel, c.rel) << c.root << " " << c.file;
  }
}

TEST(Sha256Test, NamesContentInLowerCaseHex) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(isObjectHash(sha256Hex("x")));
  for (const char* bad : {"", "..\\..\\secret.txt",
                          "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85"}) {
    EXPECT_FALSE(isObjectHash(bad)) << bad;
  }
}

TEST_F(StoreTest, FirstRecordingIsInitDatedByModificationTime) {
  const std::string path = dir.write("src/a.ts", "one\ntwo\n");
  const SnapshotResult res = recordFileSnapshotAt(dir.path(), path, "save", "mine", kT0);
  ASSERT_EQ(res.entries.size(), 1u);
  EXPECT_FALSE(res.external);
  const std::string hash = sha256Hex("one\ntwo\n");
  const int64_t mtime = mtimeMsOf(path);
  EXPECT_EQ(res.entries[0], (json{{"id", std::to_string(mtime) + "_" + hash.substr(0, 8)},
                                  {"timestamp", mtime},
                                  {"hash", hash},
                                  {"size", 8},
                                  {"added", 0},
                                  {"removed", 0},
                                  {"source", "init"}}));
  EXPECT_EQ(slurp(dir / (".viewer/objects/" + hash)), "one\ntwo\n");
  // The document: keys ascending, two-space indentation, named by the path's digest.
  const std::string doc = slurp(dir / (".viewer/timelines/" + sha256Hex("src/a.ts") + ".json"));
  EXPECT_EQ(doc, json({{"entries", res.entries}, {"path", "src/a.ts"}}).dump(2));
  EXPECT_EQ(doc.find("{\n  \"entries\": [\n    {\n      \"added\": 0,"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / (".viewer/objects/" + hash)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir / ".viewer/tours").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(StoreTest, UnchangedContentWritesNothingButRestoreAppends) {
  put("a.txt", "x\n", "save", kT0);
  const auto before = storeState(dir.path());
  const SnapshotResult again = put("a.txt", "x\n", "external", kT0 + 10);
  EXPECT_EQ(again.entries.size(), 1u);
  EXPECT_FALSE(again.external);
  EXPECT_EQ(storeState(dir.path()), before);

  const SnapshotResult restored = put("a.txt", "x\n", "restore", kT0 + 20, "v1");
  ASSERT_EQ(restored.entries.size(), 2u);
  EXPECT_EQ(restored.entries[1]["source"], "restore");
  EXPECT_EQ(restored.entries[1]["label"], "v1");
  EXPECT_EQ(restored.entries[1]["added"], 0);
  EXPECT_EQ(restored.entries[1]["removed"], 0);
  EXPECT_EQ(restored.entries[1]["timestamp"], kT0 + 20);
  EXPECT_FALSE(restored.external);
}

TEST_F(StoreTest, SavesWithinAMinuteMergeAndCompareWithTheEntryBefore) {
  put("a.txt", "a\nb\n", "init", kT0);
  put("a.txt", "a\nb\nc\n", "save", kT0 + 1000, "first");
  put("a.txt", "a\nb\nc\nd\n", "save", kT0 + 11000, "second");
  const SnapshotResult res = put("a.txt", "a\nx\n", "save", kT0 + 21000);
  ASSERT_EQ(res.entries.size(), 2u);
  const json& merged = res.entries[1];
  EXPECT_EQ(merged["source"], "save");
  EXPECT_EQ(merged["timestamp"], kT0 + 21000);
  EXPECT_EQ(merged["hash"], sha256Hex("a\nx\n"));
  EXPECT_FALSE(merged.contains("label"));
  // Against the init content "a\nb\n": lines a, x, "" versus a, b, "".
  EXPECT_EQ(merged["added"], 1);
  EXPECT_EQ(merged["removed"], 1);
  EXPECT_EQ(timeline("a.txt"), res.entries);

  const SnapshotResult later = put("a.txt", "a\ny\n", "save", kT0 + 21000 + 61000);
  EXPECT_EQ(sources(later.entries), (std::vector<std::string>{"init", "save", "save"}));
}

TEST_F(StoreTest, OutsideChangesMergeWithinFiveSeconds) {
  put("a.txt", "1\n", "init", kT0);
  const SnapshotResult first = put("a.txt", "2\n", "external", kT0 + 1000);
  EXPECT_TRUE(first.external);
  const SnapshotResult merged = put("a.txt", "3\n", "external", kT0 + 5000);
  EXPECT_TRUE(merged.external);
  EXPECT_EQ(sources(merged.entries), (std::vector<std::string>{"init", "external"}));
  const SnapshotResult appended = put("a.txt", "4\n", "external", kT0 + 11000);
  EXPECT_EQ(sources(appended.entries), (std::vector<std::string>{"init", "external", "external"}));
  // An "init" request on an existing timeline is an outside change.
  const SnapshotResult viaInit = put("a.txt", "5\n", "init", kT0 + 30000);
  EXPECT_TRUE(viaInit.external);
  EXPECT_EQ(viaInit.entries.back()["source"], "external");
  // A save never merges into an outside change.
  const SnapshotResult save = put("a.txt", "6\n", "save", kT0 + 30001);
  EXPECT_FALSE(save.external);
  EXPECT_EQ(save.entries.size(), 5u);
}

TEST_F(StoreTest, SingleInitEntryIsNeverMergedInto) {
  put("a.txt", "1\n", "init", kT0);
  // The init entry is dated by the file's modification time, which is about now.
  const SnapshotResult res = put("a.txt", "2\n", "external", currentTimeMs());
  EXPECT_EQ(sources(res.entries), (std::vector<std::string>{"init", "external"}));
}

TEST_F(StoreTest, KeepsTheNewest150Entries) {
  put("a.txt", "x\n", "init", kT0);
  for (int i = 1; i < 150; ++i) put("a.txt", "x\n", "restore", kT0 + i, std::to_string(i));
  ASSERT_EQ(timeline("a.txt").size(), 150u);
  const std::string secondId = timeline("a.txt")[1]["id"];
  const SnapshotResult res = put("a.txt", "y\n", "save", kT0 + 500);
  EXPECT_EQ(res.entries.size(), 150u);
  const auto stored = timeline("a.txt");
  ASSERT_EQ(stored.size(), 150u);
  EXPECT_EQ(stored.front()["id"], secondId);
  EXPECT_EQ(stored.back()["hash"], sha256Hex("y\n"));
}

TEST_F(StoreTest, RecordsOnlyEligibleFiles) {
  const std::string big(kMaxSnapshotBytes, 'a');
  std::string lateZero(kBinarySniffBytes, 'a');
  lateZero += '\0';
  struct Case {
    std::string rel, content;
    bool recorded;
  } cases[] = {
      {"src/node_modules/x.js", "x", true},  // only the first segment counts
      {"node_modules/x.js", "x", false},
      {".git/config", "x", false},
      {"dist/app.js", "x", false},
      {"pic.png", "x", false},
      {"Pic.JPG", "x", false},
      {"logo.svg", "<svg/>", true},
      {"exactly-2mib.txt", big, true},
      {"over-2mib.txt", big + "a", false},
      {"zero-early.bin", std::string("ab\0cd", 5), false},
      {"zero-late.txt", lateZero, true},
      {"empty.txt", "", true},
  };
  for (const auto& c : cases) {
    const SnapshotResult res = put(c.rel, c.content, "save", kT0);
    EXPECT_EQ(res.entries.size(), c.recorded ? 1u : 0u) << c.rel;
    EXPECT_EQ(timeline(c.rel).size(), c.recorded ? 1u : 0u) << c.rel;
  }
  dir.mkdir("folder");
  EXPECT_TRUE(recordFileSnapshotAt(dir.path(), dir / "folder", "save", "", kT0).entries.empty());
  EXPECT_TRUE(recordFileSnapshotAt(dir.path(), dir / "gone.txt", "save", "", kT0).entries.empty());
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  EXPECT_TRUE(recordFileSnapshotAt(dir.path(), dir / "pipe.txt", "save", "", kT0).entries.empty());
  TempDir other;
  const std::string outside = other.write("x.txt", "x");
  EXPECT_TRUE(recordFileSnapshotAt(dir.path(), outside, "save", "", kT0).entries.empty());
  EXPECT_FALSE(fs::exists(other / ".viewer"));
}

TEST_F(StoreTest, MissingObjectCountsEveryNewLineAsAdded) {
  put("a.txt", "1\n2\n", "init", kT0);
  fs::remove(dir / (".viewer/objects/" + sha256Hex("1\n2\n")));
  const SnapshotResult res = put("a.txt", "1\n2\n3\n", "save", kT0 + 1);
  EXPECT_EQ(res.entries.back()["added"], 4);
  EXPECT_EQ(res.entries.back()["removed"], 0);
  EXPECT_EQ(readSnapshotObject(dir.path(), sha256Hex("1\n2\n")), "");
  EXPECT_EQ(readSnapshotObject(dir.path(), sha256Hex("1\n2\n3\n")), "1\n2\n3\n");
}

TEST_F(StoreTest, DamagedTimelineStartsAfreshAndIsKeptAside) {
  put("a.txt", "1\n", "init", kT0);
  const std::string doc = dir / (".viewer/timelines/" + sha256Hex("a.txt") + ".json");
  ASSERT_FALSE(writeFileAtomic(doc, "{\"entries\": [tru"));
  const SnapshotResult res = put("a.txt", "2\n", "save", kT0 + 7);
  ASSERT_EQ(res.entries.size(), 1u);
  EXPECT_EQ(res.entries[0]["source"], "init");
  EXPECT_EQ(slurp(doc + ".damaged-" + std::to_string(kT0 + 7)), "{\"entries\": [tru");
}

TEST_F(StoreTest, TimelineThatCannotBeReadIsLeftAlone) {
  put("a.txt", "1\n", "init", kT0);
  const std::string doc = dir / (".viewer/timelines/" + sha256Hex("a.txt") + ".json");
  const std::string kept = slurp(doc);
  // A folder in the document's place fails every read, even for root.
  fs::rename(doc, doc + ".moved");
  fs::create_directory(doc);
  EXPECT_TRUE(put("a.txt", "2\n", "save", kT0 + 1).entries.empty());
  fs::remove(doc);
  fs::rename(doc + ".moved", doc);
  EXPECT_EQ(slurp(doc), kept);
}

TEST_F(StoreTest, BaselineScanRecordsEligibleFilesOnceAndRescansWithoutWrites) {
  dir.write("top.txt", "t\n");
  dir.write("d1/d2/d3/d4/d5/d6/at-depth-6.txt", "in\n");      // in a folder at depth 6
  dir.write("d1/d2/d3/d4/d5/d6/d7/at-depth-7.txt", "out\n");  // too deep
  dir.write("node_modules/lib.js", "x\n");
  dir.write("sub/vendor/v.go", "x\n");
  dir.write(".git/HEAD", "ref\n");
  dir.write("img.png", "png");
  scanProjectBaseline(dir.path());
  std::vector<std::string> recorded;
  walkProjectFiles(dir.path(), [&](const std::string& file) {
    const auto rel = relativeInRoot(dir.path(), file).rel;
    if (!timeline(rel).empty()) recorded.push_back(rel);
  });
  EXPECT_EQ(recorded, (std::vector<std::string>{"d1/d2/d3/d4/d5/d6/at-depth-6.txt", "top.txt"}));
  EXPECT_EQ(timeline("d1/d2/d3/d4/d5/d6/d7/at-depth-7.txt").size(), 0u);

  const auto before = storeState(dir.path());
  scanProjectBaseline(dir.path());
  EXPECT_EQ(storeState(dir.path()), before);

  dir.write("top.txt", "changed\n");
  EXPECT_EQ(rescanProjectChanges(dir.path()), std::vector<std::string>{dir / "top.txt"});
  EXPECT_EQ(sources(timeline("top.txt")), (std::vector<std::string>{"init", "external"}));
}

// Files, mode bits and bytes of every file of the store, for comparing two stores.
std::map<std::string, std::string> storeContents(const std::string& root) {
  std::map<std::string, std::string> out;
  const std::string store = root + "/.viewer";
  for (const auto& e : fs::recursive_directory_iterator(store)) {
    if (!e.is_regular_file() || e.path().filename() == ".lock") continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[e.path().string().substr(store.size())] =
        std::to_string(st.st_mode & 0777) + " " + slurp(e.path());
  }
  return out;
}

// The scan writes in batches of its own; what it leaves must be what recording each file in walk
// order leaves: the same objects and timelines, byte for byte and with the same modes, for shared
// contents, files already recorded, a damaged timeline and a damaged object; and across batch
// boundaries every file gets its first entry (checked directly: recording a thousand files one
// by one, four syncs each, would take most of a minute).
TEST(BaselineScanTest, LeavesWhatRecordingEachFileLeaves) {
  TempDir scanned, recorded;
  constexpr int kMany = 1100;
  const auto manyContent = [](int i) { return "line " + std::to_string(i % 700) + "\n"; };
  for (int i = 0; i < kMany; ++i)
    scanned.write("many/f" + std::to_string(i) + ".txt", manyContent(i));
  for (const TempDir* d : {&scanned, &recorded}) {
    d->write("private.env", "TOKEN=1\n");
    ::chmod((*d / "private.env").c_str(), 0600);
    d->write("same/a.txt", "shared\n");
    d->write("same/b.txt", "shared\n");
    d->write("kept.txt", "old\n");
    d->write("damaged.txt", "d\n");
    d->write("bin.dat", std::string("a\0b", 3));
    // First entries are dated by the files' times, which must not differ between the two.
    const auto sameTimes = [d] {
      const timespec t[2] = {{kT0 / 1000, 0}, {kT0 / 1000, 0}};
      for (const auto& e : fs::recursive_directory_iterator(d->path())) {
        ::utimensat(AT_FDCWD, e.path().c_str(), t, AT_SYMLINK_NOFOLLOW);
      }
    };
    sameTimes();
    recordFileSnapshotAt(d->path(), *d / "kept.txt", "init", "", kT0);
    recordFileSnapshotAt(d->path(), *d / "damaged.txt", "init", "", kT0);
    d->write("kept.txt", "new\nlines\n");
    sameTimes();
    d->write(".viewer/timelines/" + sha256Hex("damaged.txt") + ".json", "{not json");
    // An object cut short by a crash, of content about to be recorded.
    ASSERT_FALSE(writeFileAtomic(*d / (".viewer/objects/" + sha256Hex("shared\n")), "sh"));
  }
  scanProjectBaseline(scanned.path());
  walkProjectFiles(recorded.path(), [&](const std::string& file) {
    recordFileSnapshotAt(recorded.path(), file, "init", "", kT0 + 1000);
  });
  auto a = storeContents(scanned.path());
  auto b = storeContents(recorded.path());
  // Only the new "external" entry of kept.txt and the damaged document's aside name carry the
  // time of recording.
  const std::string kept = "/timelines/" + sha256Hex("kept.txt") + ".json";
  const auto withoutTimes = [](std::vector<json> entries) {
    for (json& e : entries) e.erase("timestamp"), e.erase("id");
    return entries;
  };
  EXPECT_EQ(withoutTimes(readTimelineEntries(scanned.path(), "kept.txt")),
            withoutTimes(readTimelineEntries(recorded.path(), "kept.txt")));
  EXPECT_EQ(sources(readTimelineEntries(scanned.path(), "kept.txt")),
            (std::vector<std::string>{"init", "external"}));
  for (auto* m : {&a, &b}) {
    m->erase(kept);
    std::erase_if(*m,
                  [](const auto& kv) { return kv.first.find(".damaged-") != std::string::npos; });
  }
  for (int i = 0; i < kMany; ++i) {
    const std::string rel = "many/f" + std::to_string(i) + ".txt";
    const std::string hash = sha256Hex(manyContent(i));
    const json first = {{"id", std::to_string(kT0) + "_" + hash.substr(0, 8)},
                        {"timestamp", kT0},
                        {"hash", hash},
                        {"size", manyContent(i).size()},
                        {"added", 0},
                        {"removed", 0},
                        {"source", "init"}};
    ASSERT_EQ(readTimelineEntries(scanned.path(), rel), std::vector<json>{first}) << rel;
    EXPECT_EQ(a.erase("/timelines/" + sha256Hex(rel) + ".json"), 1u);
    const auto object = a.find("/objects/" + hash);
    if (i < 700) {
      ASSERT_NE(object, a.end()) << rel;
      EXPECT_EQ(object->second, "420 " + manyContent(i));
      a.erase(object);
    }
  }
  EXPECT_EQ(a.size(), 5u + 4u + 1u);  // objects, timelines but kept.txt's, .gitignore
  EXPECT_EQ(a, b);
  EXPECT_EQ(slurp(scanned / (".viewer/objects/" + sha256Hex("shared\n"))), "shared\n");
  const auto aside = [](const TempDir& d) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(d / ".viewer/timelines")) {
      n += e.path().filename().string().find(".damaged-") != std::string::npos;
    }
    return n;
  };
  EXPECT_EQ(aside(scanned), 1u);
  for (const auto& e : fs::directory_iterator(scanned / ".viewer/objects")) {
    EXPECT_FALSE(isTempFileName(e.path().filename().string())) << e.path();
  }
}

// Recordings made while a scan runs, of files it has yet to reach or is reaching: none is
// replaced by the scan's first entry, and each file ends with one timeline holding what was
// recorded.
TEST(BaselineScanTest, KeepsWhatIsRecordedWhileItRuns) {
  TempDir dir;
  constexpr int kFiles = 2500;
  for (int i = 0; i < kFiles; ++i) dir.write("f/" + std::to_string(i) + ".txt", std::to_string(i));
  std::atomic<int> saved{kFiles};
  std::thread saver;
  scanProjectBaseline(dir.path(), [&] {
    saver = std::thread([&] {
      for (int i = kFiles - 1; i >= kFiles / 2; --i) {
        const std::string file = dir.write("f/" + std::to_string(i) + ".txt", "saved");
        recordFileSnapshot(dir.path(), file, "save", "");
        saved.store(i);
      }
    });
  });
  saver.join();
  for (int i = 0; i < kFiles; ++i) {
    const auto entries = readTimelineEntries(dir.path(), "f/" + std::to_string(i) + ".txt");
    ASSERT_FALSE(entries.empty()) << i;
    if (i >= saved.load()) {
      EXPECT_EQ(entries.back()["hash"], sha256Hex("saved")) << i;
    } else {
      EXPECT_EQ(sources(entries), std::vector<std::string>{"init"}) << i;
      EXPECT_EQ(entries.back()["hash"], sha256Hex(std::to_string(i))) << i;
    }
  }
  for (const auto& e : fs::directory_iterator(dir / ".viewer/timelines")) {
    EXPECT_FALSE(isTempFileName(e.path().filename().string())) << e.path();
  }
}

TEST_F(StoreTest, ConcurrentRecordingsLoseNoEntry) {
  put("a.txt", "x\n", "init", kT0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        recordFileSnapshot(dir.path(), dir / "a.txt", "restore",
                           std::to_string(t) + "-" + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(timeline("a.txt").size(), 81u);
}

TEST_F(StoreTest, NoStoreForEmptyOrRelativeRoots) {
  const std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  dir.write("a.txt", "x");
  ensureViewerStore("");
  ensureViewerStore(".");
  EXPECT_TRUE(recordFileSnapshot("", "a.txt", "save", "").entries.empty());
  EXPECT_TRUE(recordFileSnapshot(".", "./a.txt", "save", "").entries.empty());
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(dir / ".viewer"));
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// No copy in the store is more readable than its source: another local user can read nothing
// of a private file through ".viewer".
TEST_F(StoreTest, CopiesAreNoMoreReadableThanTheirSources) {
  const std::string secret = dir.write("secret.env", "TOKEN=hunter2\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string open = dir.write("open.txt", "shared\n");
  ASSERT_EQ(recordFileSnapshot(dir.path(), secret, "save", "").entries.size(), 1u);
  ASSERT_EQ(recordFileSnapshot(dir.path(), open, "save", "").entries.size(), 1u);
  const std::string objects = dir / ".viewer/objects/";
  const std::string timelines = dir / ".viewer/timelines/";
  EXPECT_EQ(modeOf(objects + sha256Hex("TOKEN=hunter2\n")), 0600u);
  EXPECT_EQ(modeOf(timelines + sha256Hex("secret.env") + ".json"), 0600u);
  EXPECT_EQ(modeOf(objects + sha256Hex("shared\n")), 0644u);
  EXPECT_EQ(modeOf(timelines + sha256Hex("open.txt") + ".json"), 0644u);

  // A later version of a private file stays private too.
  dir.write("secret.env", "TOKEN=changed\n");
  recordFileSnapshot(dir.path(), secret, "save", "");
  EXPECT_EQ(modeOf(objects + sha256Hex("TOKEN=changed\n")), 0600u);

  ::chmod(dir.path().c_str(), 0755);
  const auto seen = testing::runUnprivileged([&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir / ".viewer")) {
      if (e.is_regular_file() && readWholeFile(e.path())) out += slurp(e.path());
    }
    return out;
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->find("TOKEN="), std::string::npos);
  EXPECT_NE(seen->find("shared"), std::string::npos);
}

// A symbolic link that leads out of the project is not recorded: the store would otherwise hold a
// readable copy of whatever it points at.
TEST_F(StoreTest, LinksLeadingOutOfTheProjectAreNotRecorded) {
  TempDir other;
  other.write("private.txt", "outside\n");
  dir.write("inside.txt", "inside\n");
  ASSERT_EQ(::symlink((other / "private.txt").c_str(), (dir / "out-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("inside.txt", (dir / "in-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(other.path().c_str(), (dir / "out-dir").c_str()), 0);
  scanProjectBaseline(dir.path());
  EXPECT_TRUE(timeline("out-link.txt").empty());
  EXPECT_FALSE(timeline("in-link.txt").empty());
  EXPECT_TRUE(
      recordFileSnapshot(dir.path(), dir / "out-dir/private.txt", "save", "").entries.empty());
  EXPECT_FALSE(fs::exists(dir / (".viewer/objects/" + sha256Hex("outside\n"))));
}

// An entry is written only once its object is stored: on a full disk the recording leaves the
// timeline as it was instead of naming a version that can never be restored.
TEST(StoreDurabilityTest, NoEntryWithoutItsObject) {
  testing::SmallFileSystem disk(512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string root = disk.dir().mkdir("proj");
  const std::string file = disk.dir().write("proj/a.txt", "first\n");
  ASSERT_EQ(recordFileSnapshot(root, file, "save", "").entries.size(), 1u);
  disk.dir().write("proj/a.txt", std::string(200 * 1024, 'x') + "\n");
  disk.fillLeaving(100 * 1024);
  EXPECT_TRUE(recordFileSnapshot(root, file, "save", "").entries.empty());
  const auto entries = readTimelineEntries(root, "a.txt");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["hash"], sha256Hex("first\n"));
  for (const auto& e : fs::directory_iterator(root + "/.viewer/objects")) {
    EXPECT_FALSE(isTempFileName(e.path().filename().string())) << e.path();
  }
}

// An existing object is trusted only when it holds its bytes: one cut short is written again.
TEST_F(StoreTest, TruncatedObjectIsReplaced) {
  const std::string content = "one\ntwo\nthree\n";
  const std::string object = dir / (".viewer/objects/" + sha256Hex(content));
  ensureViewerStore(dir.path());
  ASSERT_FALSE(writeFileAtomic(object, "one\n"));
  put("a.txt", content, "save", kT0);
  EXPECT_EQ(slurp(object), content);
  ASSERT_FALSE(writeFileAtomic(object, std::string(content.size(), 'z')));  // same size
  put("b.txt", content, "save", kT0);
  EXPECT_EQ(slurp(object), content);
}

// The baseline scan sweeps what killed writers left behind, in the store and beside project
// files, once no live writer can own it; it never records such a file.
TEST_F(StoreTest, BaselineScanSweepsStaleTemporaryFiles) {
  ensureViewerStore(dir.path());
  const std::string stale[] = {dir.write(".viewer/objects/.abc.Qx12ab.vantle-tmp", "half"),
                               dir.write(".viewer/timelines/.t.json.Zz99zz.vantle-tmp", "{"),
                               dir.write("src/.main.c.A1b2C3.vantle-tmp", "int ma")};
  const std::string fresh = dir.write("src/.util.c.D4e5F6.vantle-tmp", "in progress");
  const std::string userFile = dir.write("src/.main.c.orig", "kept");
  const timespec old[2] = {{::time(nullptr) - 2 * kStaleTempFileSeconds, 0},
                           {::time(nullptr) - 2 * kStaleTempFileSeconds, 0}};
  for (const std::string& path : stale) ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, userFile.c_str(), old, 0), 0);
  scanProjectBaseline(dir.path());
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(userFile));
  EXPECT_TRUE(timeline("src/.util.c.D4e5F6.vantle-tmp").empty());
  EXPECT_FALSE(timeline("src/.main.c.orig").empty());
}

// A crafted timeline nested far deeper than any real one is treated as damaged: kept aside as it
// is, started afresh, never rewritten larger.
TEST_F(StoreTest, DeeplyNestedTimelineIsKeptAsideAsDamaged) {
  put("a.txt", "1\n", "init", kT0);
  const std::string doc = dir / (".viewer/timelines/" + sha256Hex("a.txt") + ".json");
  for (const int levels : {100000, 10000}) {
    std::string nested;
    for (int i = 0; i < levels; ++i) nested += "{\"a\":";
    nested += '1';
    nested.append(static_cast<size_t>(levels), '}');
    const std::string crafted = "{\"path\":\"a.txt\",\"entries\":[" + nested + "]}";
    ASSERT_FALSE(writeFileAtomic(doc, crafted));
    EXPECT_TRUE(timeline("a.txt").empty());
    const SnapshotResult res = put("a.txt", std::to_string(levels) + "\n", "save", kT0 + levels);
    ASSERT_EQ(res.entries.size(), 1u);
    EXPECT_EQ(slurp(doc + ".damaged-" + std::to_string(kT0 + levels)), crafted);
    EXPECT_LT(slurp(doc).size(), 1000u);
  }
}

// Opening a project does not make its store show up in the project's version control.
TEST_F(StoreTest, StoreIgnoresItselfForVersionControl) {
  ensureViewerStore(dir.path());
  EXPECT_EQ(slurp(dir / ".viewer/.gitignore"), "*\n");
  dir.write(".viewer/.gitignore", "objects/\n");  // the user's own choice stays
  ensureViewerStore(dir.path());
  EXPECT_EQ(slurp(dir / ".viewer/.gitignore"), "objects/\n");
}

}  // namespace
}  // namespace vantle
