// Real processes writing one store: killed mid-write they must leave no damaged object or
// timeline, and running side by side they must lose no entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "core/common/file_io.h"
#include "core/store/sha256.h"
#include "core/store/viewer_store.h"
#include "testing/temp_dir.h"

// posix_spawn is handed this, so each helper runs with the test's environment.
extern char** environ;

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::TempDir;

// One helper process; pid stays -1 when it could not be started, which the tests assert against.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of its standard output
};

Child spawnHelper(const std::vector<std::string>& args) {
  // posix_spawn does not search PATH, so the helper is named by the path in
  // VANTLE_STORE_CRASH_HELPER.
  std::vector<std::string> all = {VANTLE_STORE_CRASH_HELPER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Both ends are close-on-exec; dup2 makes the child's standard output a copy without that flag,
  // so the child keeps only that end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  Child child;
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

// Blocks until the child printed its first line (or ended).
std::string firstLine(const Child& child) {
  std::string line;
  char c;
  while (::read(child.out, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Returns the raw wait status, so callers can test WIFSIGNALED or WEXITSTATUS, and reaps the child
// before closing its pipe.
int waitExit(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  return status;
}

struct StoreCheck {
  // leftovers counts temporary files of interrupted writes found in either folder; faults holds
  // one line per damaged object, timeline or entry.
  size_t objects = 0, timelines = 0, entries = 0, leftovers = 0;
  std::vector<std::string> faults;
};

// Every object is named by the digest of its bytes; every timeline parses and names only
// existing objects. Temporary files of interrupted writes (".<name>.XXXXXX") are counted apart:
// no reader ever takes them for objects or timelines.
StoreCheck checkStore(const std::string& root) {
  StoreCheck check;
  const std::string store = root + "/.viewer/";
  for (const auto& e : fs::directory_iterator(store + "objects")) {
    const std::string name = e.path().filename();
    if (name.starts_with(".")) {
      ++check.leftovers;
      continue;
    }
    ++check.objects;
    const auto bytes = readWholeFile(e.path());
    // An object counts as whole only when its name has the hash form and equals the digest of its
    // bytes, so a truncated write under a final name shows up here.
    if (!isObjectHash(name) || !bytes || sha256Hex(*bytes) != name) {
      check.faults.push_back("object " + name);
    }
  }
  for (const auto& e : fs::directory_iterator(store + "timelines")) {
    const std::string name = e.path().filename();
    if (name.starts_with(".")) {
      ++check.leftovers;
      continue;
    }
    ++check.timelines;
    const auto text = readWholeFile(e.path());
    const json doc = text ? json::parse(*text, nullptr, false) : json();
    // A timeline must be named by the digest of the path it records plus ".json" and must hold
    // between one and kTimelineMaxEntries entries.
    if (!name.ends_with(".json") || !doc.is_object() || !doc["entries"].is_array() ||
        !doc["path"].is_string() || sha256Hex(doc["path"].get<std::string>()) + ".json" != name ||
        doc["entries"].empty() || doc["entries"].size() > kTimelineMaxEntries) {
      check.faults.push_back("timeline " + name);
      continue;
    }
    for (const json& entry : doc["entries"]) {
      ++check.entries;
      // A missing hash yields null, which fails is_string and is reported.
      const json hash = entry.value("hash", json());
      if (!hash.is_string() || !isObjectHash(hash.get<std::string>()) ||
          !fs::exists(store + "objects/" + hash.get<std::string>())) {
        check.faults.push_back("entry of " + name);
      }
    }
  }
  return check;
}

TEST(StoreCrashTest, KilledWritersLeaveNoDamagedObjectOrTimeline) {
  TempDir dir;
  dir.mkdir("src/deep");
  std::random_device seed;
  // One random base per run is printed with any fault, so a failing round can be replayed; each
  // process gets its own seed, base + 2·round or base + 2·round + 1.
  const unsigned base = seed();
  std::mt19937 rng(base);
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    // Two writers at once, as two windows on one folder would be.
    Child a = spawnHelper({dir.path(), std::to_string(base + 2 * round)});
    Child b = spawnHelper({dir.path(), std::to_string(base + 2 * round + 1)});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    // Waiting for "ready" means each helper has finished at least one recording before it is
    // killed.
    EXPECT_EQ(firstLine(a), "ready");
    EXPECT_EQ(firstLine(b), "ready");
    // The first kill lands 1 to 60 ms after both are ready and the second under 3 ms later, so the
    // two are often cut at different points of their writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 60));
    ::kill(a.pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(b.pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(waitExit(a)));
    EXPECT_TRUE(WIFSIGNALED(waitExit(b)));
    const StoreCheck check = checkStore(dir.path());
    ASSERT_TRUE(check.faults.empty())
        << "seed " << base << ", round " << round << ": " << check.faults.front();
  }
  const StoreCheck check = checkStore(dir.path());
  EXPECT_GT(check.objects, 0u);
  // The helper records only four names, so exactly four timelines exist.
  EXPECT_EQ(check.timelines, 4u);
  RecordProperty("entries", static_cast<int>(check.entries));
  RecordProperty("leftovers", static_cast<int>(check.leftovers));
  // The store stays usable: the next recording goes through.
  dir.write("a.txt", "after the crashes\n");
  // The newest entry of a.txt must name the digest of the new content.
  EXPECT_EQ(recordFileSnapshot(dir.path(), dir / "a.txt", "restore", "").entries.back()["hash"],
            sha256Hex("after the crashes\n"));
}

TEST(StoreCrashTest, TwoProcessesAppendingToOneTimelineLoseNothing) {
  TempDir dir;
  const std::string file = dir.write("shared.txt", "same\n");
  recordFileSnapshot(dir.path(), file, "init", "");
  constexpr int kEach = 40;
  Child a = spawnHelper({dir.path(), "1", "restores", file, std::to_string(kEach)});
  Child b = spawnHelper({dir.path(), "2", "restores", file, std::to_string(kEach)});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  EXPECT_EQ(WEXITSTATUS(waitExit(a)), 0);
  EXPECT_EQ(WEXITSTATUS(waitExit(b)), 0);
  const auto entries = readTimelineEntries(dir.path(), "shared.txt");
  // One "init" entry plus 40 from each helper makes 81, so no append was lost to the other
  // process.
  ASSERT_EQ(entries.size(), 1u + 2 * kEach);
  std::set<std::string> labels;
  for (const json& e : entries) labels.insert(e.value("label", ""));
  for (int i = 0; i < kEach; ++i) {
    EXPECT_TRUE(labels.count("1-" + std::to_string(i))) << i;
    EXPECT_TRUE(labels.count("2-" + std::to_string(i))) << i;
  }
}

// Scans write many objects and timelines at once: killed at any moment they leave no damaged
// object, no timeline naming a missing one, and the next scan completes the store.
TEST(StoreCrashTest, KilledScansLeaveNoDamagedObjectOrTimeline) {
  TempDir dir;
  dir.mkdir("scan");
  std::random_device seed;
  const unsigned base = seed();
  std::mt19937 rng(base);
  // Twelve rounds of two scanloop helpers, killed 1 to 80 ms after both are ready.
  for (int round = 0; round < 12; ++round) {
    Child a = spawnHelper({dir.path(), std::to_string(base + 2 * round), "scanloop"});
    Child b = spawnHelper({dir.path(), std::to_string(base + 2 * round + 1), "scanloop"});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    EXPECT_EQ(firstLine(a), "ready");
    EXPECT_EQ(firstLine(b), "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 80));
    ::kill(a.pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
    ::kill(b.pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(waitExit(a)));
    EXPECT_TRUE(WIFSIGNALED(waitExit(b)));
    const StoreCheck check = checkStore(dir.path());
    ASSERT_TRUE(check.faults.empty())
        << "seed " << base << ", round " << round << ": " << check.faults.front();
  }
  // After all the kills, one full scan must give every file in scan/ a timeline whose newest entry
  // matches the file's current bytes.
  scanProjectBaseline(dir.path());
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "scan")) {
    ++files;
    const std::string rel = "scan/" + e.path().filename().string();
    const auto entries = readTimelineEntries(dir.path(), rel);
    ASSERT_FALSE(entries.empty()) << rel;
    EXPECT_EQ(entries.back()["hash"], sha256Hex(*readWholeFile(e.path()))) << rel;
  }
  EXPECT_GT(files, 0u);
}

// A scan decides each timeline from what it read and writes it later: a recording that came in
// between must not be overwritten.
TEST(StoreCrashTest, ScansBesideRecordingsLoseNoEntry) {
  TempDir dir;
  const std::string file = dir.write("shared.txt", "same\n");
  recordFileSnapshot(dir.path(), file, "init", "");
  constexpr int kEach = 40;
  Child a = spawnHelper({dir.path(), "1", "restores", file, std::to_string(kEach)});
  // One helper appends 40 labelled restores while the other rewrites the file and scans it 40
  // times, so scans run between recordings.
  Child b = spawnHelper({dir.path(), "2", "scans", file, std::to_string(kEach)});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  EXPECT_EQ(WEXITSTATUS(waitExit(a)), 0);
  EXPECT_EQ(WEXITSTATUS(waitExit(b)), 0);
  std::set<std::string> labels;
  for (const json& e : readTimelineEntries(dir.path(), "shared.txt")) {
    labels.insert(e.value("label", ""));
  }
  // Only the restore labels are checked: each of "1-0" to "1-39" must survive whatever the scans
  // wrote.
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(labels.count("1-" + std::to_string(i))) << i;
  EXPECT_TRUE(checkStore(dir.path()).faults.empty());
}

// A restore killed at any moment leaves the file holding one version whole, never a mix or an
// empty file.
TEST(StoreCrashTest, KilledRestoreLeavesOneWholeVersion) {
  TempDir dir;
  const std::string file = dir / "big.txt";
  std::string a, b;
  for (int i = 0; a.size() < 2'000'000; ++i) {
    a += "version a, line " + std::to_string(i) + "\n";
    b += "version b, line " + std::to_string(i) + " is longer\n";
  }
  // b is cut to exactly 1000 bytes longer than a, so the two versions, about 2 MB each, differ in
  // size as well as in bytes.
  b.resize(a.size() + 1000);
  for (const std::string* content : {&a, &b}) {
    dir.write("big.txt", *content);
    // Both versions are recorded, so their objects exist for restoreloop to load by digest.
    ASSERT_FALSE(recordFileSnapshot(dir.path(), file, "save", "").entries.empty());
  }
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int round = 0; round < 30; ++round) {
    Child child = spawnHelper({dir.path(), "1", "restoreloop", file, sha256Hex(a), sha256Hex(b)});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(firstLine(child), "ready");
    // Kills land anywhere from 0 to 40 ms after the first restore has been recorded; the file must
    // then equal a or b exactly.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ::kill(child.pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(waitExit(child)));
    const auto now = readWholeFile(file);
    ASSERT_TRUE(now);
    ASSERT_TRUE(*now == a || *now == b) << "round " << round << ": " << now->size() << " bytes";
  }
  // Restores also record entries, so the store must be whole afterwards.
  EXPECT_TRUE(checkStore(dir.path()).faults.empty());
}

}  // namespace
}  // namespace vantle
