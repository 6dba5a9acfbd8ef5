// Binding and the watcher's batches end to end: a real folder, the real inotify watcher, the
// real store, and the events that reach the page.
#include "core/app/project_history.h"

#include <filesystem>
#include <future>

#include "core/store/viewer_store.h"
#include "platform/linux/inotify_notifier.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class ProjectHistoryTest : public testing::BridgeAppTest {
 protected:
  void SetUp() override {
    BridgeAppTest::SetUp();
    root = home.mkdir("proj");
    a = home.write("proj/a.txt", "a\n");
    home.write("proj/src/b.txt", "b\n");
    app.hooks.afterBind = [this](const std::string& r) { onProjectBound(watcher, r); };
  }
  void bind() {
    app.bindRootInternal(root);
    waitForIdleTasks();  // the baseline scan
  }
  std::vector<std::string> sourcesOf(const std::string& rel) {
    std::vector<std::string> out;
    for (const json& e : readTimelineEntries(root, rel)) out.push_back(e["source"]);
    return out;
  }
  // The next fsChanged event after the n already seen.
  json nextFsChanged() {
    const auto got = waitForEvents("fsChanged", ++seen_);
    return got.size() >= seen_ ? got[seen_ - 1] : json("no event");
  }

  std::string root, a;
  // Declared last, so it stops before the window it reports to goes away.
  FolderWatcher watcher{createInotifyNotifier,
                        [this](const std::vector<std::string>& p) { handleWatcherBatch(app, p); }};

 private:
  size_t seen_ = 0;
};

TEST_F(ProjectHistoryTest, BindingCreatesTheStoreWatchesAndRecordsTheBaseline) {
  bind();
  for (const char* d : {"objects", "timelines", "tours"}) {
    EXPECT_TRUE(fs::is_directory(root + "/.viewer/" + d)) << d;
  }
  EXPECT_TRUE(watcher.stats().subscribed);
  EXPECT_EQ(watcher.stats().root, root);
  EXPECT_EQ(sourcesOf("a.txt"), std::vector<std::string>{"init"});
  EXPECT_EQ(sourcesOf("src/b.txt"), std::vector<std::string>{"init"});
}

// Start-up holds the language servers' warm-up back until the scan is done; the call must come
// after the baseline is written, not before.
TEST_F(ProjectHistoryTest, TheScanTellsWhenTheBaselineIsWritten) {
  std::promise<std::vector<std::string>> seen;
  app.hooks.afterBind = [this, &seen](const std::string& r) {
    onProjectBound(watcher, r, [this, &seen] { seen.set_value(sourcesOf("src/b.txt")); });
  };
  app.bindRootInternal(root);
  auto sources = seen.get_future();
  ASSERT_EQ(sources.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(sources.get(), std::vector<std::string>{"init"});
  waitForIdleTasks();
}

TEST_F(ProjectHistoryTest, OutsideChangesAreRecordedAndAnnounced) {
  bind();
  home.write("proj/a.txt", "a\nmore\n");
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", {a}}}));
  EXPECT_EQ(sourcesOf("a.txt"), (std::vector<std::string>{"init", "external"}));
}

TEST_F(ProjectHistoryTest, BatchesSecondsApartMergeIntoOneOutsideChange) {
  bind();
  home.write("proj/a.txt", "a\nfirst\n");
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", {a}}}));
  home.write("proj/a.txt", "a\nfirst\nsecond\n");
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", {a}}}));
  const auto entries = readTimelineEntries(root, "a.txt");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["source"], "external");
  EXPECT_EQ(entries[1]["added"], 2);  // compared with the init content
  EXPECT_EQ(entries[1]["removed"], 0);
}

TEST_F(ProjectHistoryTest, CreationsAndDeletionsRefreshWithoutAList) {
  bind();
  const std::string fresh = home.write("proj/fresh.txt", "new\n");
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  EXPECT_EQ(sourcesOf("fresh.txt"), std::vector<std::string>{"init"});
  fs::remove(a);
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  home.write("proj/pic.png", "png");
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  home.write("proj/data.bin", std::string("x\0y", 3));
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  home.write("proj/data.bin", std::string("z\0y", 3));
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  EXPECT_TRUE(readTimelineEntries(root, "data.bin").empty());
}

TEST_F(ProjectHistoryTest, ASaveAndItsWatcherBatchRecordExactlyOneEntry) {
  bind();
  // What saving from the page does: write, then record as a save.
  home.write("proj/a.txt", "a\nsaved\n");
  const SnapshotResult saved = recordFileSnapshot(root, a, "save", "");
  ASSERT_EQ(saved.entries.size(), 2u);
  // The watcher's batch for that write finds the content already recorded.
  EXPECT_EQ(nextFsChanged(), (json{{"changedFiles", nullptr}}));
  EXPECT_EQ(sourcesOf("a.txt"), (std::vector<std::string>{"init", "save"}));
}

TEST_F(ProjectHistoryTest, BatchesOfAnUnboundWindowAreIgnored) {
  handleWatcherBatch(app, {a});
  EXPECT_TRUE(events("fsChanged").empty());
  EXPECT_FALSE(fs::exists(root + "/.viewer"));
}

TEST_F(ProjectHistoryTest, LostNotificationsRescanTheWholeProject) {
  app.hooks.afterBind = nullptr;  // bound without a watcher: changes go unnoticed
  app.bindRootInternal(root);
  scanProjectBaseline(root);
  home.write("proj/src/b.txt", "b\nchanged\n");
  home.write("proj/a.txt", "a\nchanged\n");
  // The watcher names the project folder itself when the service dropped events.
  handleWatcherBatch(app, {root, a});
  const auto got = events("fsChanged");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (json{{"changedFiles", {a, root + "/src/b.txt"}}}));
}

}  // namespace
}  // namespace vantle
