/*
 * Exercises the instance registry inside a temporary home folder: the exact JSON form of a record
 * and which texts parse, where records and daemon.json land and with what permissions, how listing
 * keeps answering windows and deletes the rest, how daemon.json passes on at removal, how
 * RecordKeeper rewrites a deleted record, and how httpInstanceCall sends its token and reads
 * replies. RegistryTest points HOME and XDG_DATA_HOME at the temporary folder so every path helper
 * resolves inside it.
 */
#include "core/instances/instance_registry.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/common/app_data.h"
#include "core/instances/record_keeper.h"
#include "core/server/listen_thread.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::FakeWindow;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

// Keeps only the permission bits, so a file created 0600 compares equal to 0600u; a path that
// cannot be stat'ed gives 0, which fails every mode check below.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

class RegistryTest : public ::testing::Test {
 protected:
  // home is declared before the two ScopedEnv members, so its folder exists when they read its
  // path, and it is destroyed after them.
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
};

// Pins the exact text: keys in the order pid, port, rootPath, updatedAt, controlToken, two-space
// indent, no newline after the closing brace; then parses it back to the same five values.
TEST(InstanceRecord, SerializesKeysInOrderWithoutTrailingNewline) {
  const std::string text = serializeInstanceRecord({42, 5000, "/w/app", 1700000000123, "ab12"});
  EXPECT_EQ(text,
            "{\n  \"pid\": 42,\n  \"port\": 5000,\n  \"rootPath\": \"/w/app\",\n"
            "  \"updatedAt\": 1700000000123,\n  \"controlToken\": \"ab12\"\n}");
  const auto back = parseInstanceRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 42);
  EXPECT_EQ(back->port, 5000);
  EXPECT_EQ(back->rootPath, "/w/app");
  EXPECT_EQ(back->updatedAt, 1700000000123);
  EXPECT_EQ(back->controlToken, "ab12");
}

TEST(InstanceRecord, RejectsWhatCannotBeAWindow) {
  // Each must fail: empty or non-object text, a missing port or pid, ports 0, -3 and 70000, a port
  // given as a string, and truncated JSON.
  for (const char* text : {"", "[]", "{\"pid\": 1}", "{\"pid\": 1, \"port\": 0}",
                           "{\"pid\": 1, \"port\": -3}", "{\"pid\": 1, \"port\": 70000}",
                           "{\"pid\": 1, \"port\": \"80\"}", "{\"port\": 80}", "{\"pid\": 1, "}) {
    EXPECT_FALSE(parseInstanceRecord(text)) << text;
  }
  // Optional fields of the wrong type do not fail the parse; a numeric rootPath and an absent
  // token both read as empty strings.
  const auto loose = parseInstanceRecord(R"({"pid": 7, "port": 80, "rootPath": 3})");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->rootPath, "");
  EXPECT_EQ(loose->controlToken, "");
}

TEST_F(RegistryTest, RecordAndDaemonAreWrittenPrivately) {
  // The root "/srv/./proj/" is stored as "/srv/proj", with the dot segment and the trailing slash
  // dropped.
  writeInstanceRecord(4321, "/srv/./proj/");
  const std::string own = instanceFilePath(::getpid());
  const auto record = parseInstanceRecord(slurp(own));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->port, 4321);
  EXPECT_EQ(record->rootPath, "/srv/proj");
  EXPECT_EQ(record->controlToken, processControlToken());
  EXPECT_EQ(processControlToken().size(), 32u);
  EXPECT_EQ(slurp(daemonFilePath()), slurp(own));
  // Record and daemon.json are owner read/write only; both folders above them are owner-only 0700.
  EXPECT_EQ(modeOf(own), 0600u);
  EXPECT_EQ(modeOf(daemonFilePath()), 0600u);
  EXPECT_EQ(modeOf(instancesDir()), 0700u);
  EXPECT_EQ(modeOf(appDataDir()), 0700u);
}

TEST_F(RegistryTest, ListingKeepsLiveWindowsSortedAndDeletesTheRest) {
  writeInstanceRecord(1111, "/mine");
  FakeWindow later(900002, "/now/elsewhere");
  later.writeRecord("/recorded/root");  // the ping's project wins over the file's
  FakeWindow earlier(900001, "");
  earlier.writeRecord();
  FakeWindow refusing(900003, "/x");
  refusing.pingOk = false;
  refusing.writeRecord();
  // A record whose window is gone, one without a port, one that is not JSON, one with a foreign
  // token (the window refuses the ping), and a file that is not a record at all.
  const std::string gone = instanceFilePath(900004);
  {
    // The server binds a free port and is destroyed at the end of the block, so the record points
    // at a port where nothing listens any more.
    httplib::Server closed;
    const int port = closed.bind_to_any_port("127.0.0.1");
    writeFileAtomic(gone, serializeInstanceRecord({900004, port, "/gone", 1, "t"}), 0600);
  }
  writeFileAtomic(instanceFilePath(900005), R"({"pid": 900005, "port": 0})", 0600);
  writeFileAtomic(instanceFilePath(900006), "{half", 0600);
  FakeWindow foreign(900007, "/f");
  writeFileAtomic(instanceFilePath(900007),
                  serializeInstanceRecord({900007, foreign.port(), "/f", 1, "not-its-token"}),
                  0600);
  writeFileAtomic(instancesDir() + "/notes.txt", "keep me", 0600);

  const auto live = listLiveInstances();
  std::vector<std::pair<int64_t, std::string>> got;
  for (const auto& i : live) got.emplace_back(i.pid, i.rootPath);
  const std::vector<std::pair<int64_t, std::string>> want = {
      {::getpid(), "/mine"}, {900001, ""}, {900002, "/now/elsewhere"}};
  // The expectation is sorted so the test holds whether this process's pid is below or above the
  // fake ones; the listing must come back ordered by pid.
  std::vector<std::pair<int64_t, std::string>> sorted = want;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);

  // Every failing record has been deleted: dead port, port 0, broken JSON, refused ping and wrong
  // token alike.
  for (int64_t pid : {900003, 900004, 900005, 900006, 900007}) {
    EXPECT_FALSE(exists(instanceFilePath(pid))) << pid;
  }
  // Files that are not records are left alone, and a surviving record stays on disk although its
  // stored root differs from the live one.
  EXPECT_TRUE(exists(instancesDir() + "/notes.txt"));
  EXPECT_TRUE(exists(instanceFilePath(900002)));
}

TEST_F(RegistryTest, NoInstancesFolderListsNothing) {
  EXPECT_TRUE(listLiveInstances().empty());
}

TEST_F(RegistryTest, RemovingTheRecordHandsDaemonToTheLowestLiveWindow) {
  FakeWindow high(900020, "/b");
  FakeWindow low(900010, "/a-live");
  high.writeRecord();
  low.writeRecord("/a-recorded");
  writeInstanceRecord(2222, "/me");  // the latest writer owns daemon.json
  EXPECT_EQ(parseInstanceRecord(slurp(daemonFilePath()))->pid, ::getpid());

  // daemon.json passes to the live window with the lowest pid, 900010 rather than 900020, although
  // 900020's record was written first.
  removeInstanceRecord();
  EXPECT_FALSE(exists(instanceFilePath(::getpid())));
  const auto daemon = parseInstanceRecord(slurp(daemonFilePath()));
  ASSERT_TRUE(daemon);
  // The lowest live window's record, with the project its ping reports.
  EXPECT_EQ(daemon->pid, 900010);
  EXPECT_EQ(daemon->rootPath, "/a-live");
  EXPECT_EQ(daemon->controlToken, low.token());
}

TEST_F(RegistryTest, RemovingTheLastRecordDeletesDaemon) {
  writeInstanceRecord(2222, "");
  removeInstanceRecord();
  EXPECT_FALSE(exists(daemonFilePath()));
  EXPECT_FALSE(exists(instanceFilePath(::getpid())));
}

TEST_F(RegistryTest, AKeptRecordComesBackAfterAnotherWindowRemovedIt) {
  const std::string mine = instanceFilePath(::getpid());
  {
    RecordKeeper keeper(std::chrono::milliseconds(20), [] {
      return RecordKeeper::Record{4711, "/work/project"};
    });
    writeInstanceRecord(4711, "/work/project");
    ASSERT_EQ(::unlink(mine.c_str()), 0);  // what a window that found this one slow does
    // Waits up to 200 × 10 ms = 2 s for the keeper to notice the missing file and write it again.
    for (int i = 0; i < 200 && !exists(mine); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto restored = parseInstanceRecord(slurp(mine));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->port, 4711);
    EXPECT_EQ(restored->rootPath, "/work/project");
    EXPECT_EQ(modeOf(mine), 0600u);
    // After stop() the file is deleted once more and the test sleeps 100 ms, five intervals,
    // giving a running keeper ample chances to rewrite it.
    keeper.stop();
    ASSERT_EQ(::unlink(mine.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(exists(mine));  // a stopped keeper writes nothing
}

TEST(HttpInstanceCall, SendsTokenAndJsonAndReadsObjects) {
  httplib::Server server;
  std::string seenToken, seenType, seenBody;
  server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seenToken = req.get_header_value(kControlTokenHeader);
    seenType = req.get_header_value("Content-Type");
    seenBody = req.body;
    res.set_content(R"({"ok":true,"n":1})", "application/json");
  });
  server.Get("/list", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content("[1,2]", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t = listenInThread(server);

  const auto a = httpInstanceCall(port, "tok", "POST", "/echo", nlohmann::json{{"k", "v"}},
                                  std::chrono::seconds(2));
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(a.reply, (nlohmann::json{{"ok", true}, {"n", 1}}));
  EXPECT_EQ(seenToken, "tok");
  EXPECT_EQ(seenType, "application/json");
  EXPECT_EQ(seenBody, R"({"k":"v"})");

  // An empty token and no body; the 201 status comes back as is, while the array reply is read as
  // an empty object, without an error.
  const auto b = httpInstanceCall(port, "", "GET", "/list", std::nullopt, std::chrono::seconds(2));
  EXPECT_EQ(b.status, 201);
  EXPECT_EQ(b.reply, nlohmann::json::object());
  EXPECT_TRUE(b.error.empty());

  // With the server stopped and its thread joined, the call fails within its 300 ms time-out and
  // reports a non-empty error.
  server.stop();
  t.join();
  const auto c =
      httpInstanceCall(port, "", "GET", "/list", std::nullopt, std::chrono::milliseconds(300));
  EXPECT_FALSE(c.error.empty());
  EXPECT_FALSE(c.ok());
}

}  // namespace
}  // namespace vantle
