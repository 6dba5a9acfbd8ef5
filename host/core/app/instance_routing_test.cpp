/*
 * Tests how opening a folder is routed among running windows. Each window has an instance record.
 * A FakeWindow stands for another window and records the HTTP requests it receives.
 * openOrFocusAcrossInstances and openDroppedPath then decide whether this window binds the folder,
 * comes forward, or asks another window to focus or bind. TourRoutesTest starts this window's real
 * control server and posts to "/deliver-local" and "/walkthrough". It checks the replies, the
 * stored tour files and which fake windows were contacted.
 */
#include "core/instances/instance_routing.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include "core/app/control_handlers.h"
#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "core/instances/instance_registry.h"
#include "core/store/tours.h"
#include "testing/fake_window.h"
#include "testing/recording_web_view.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::FakeWindow;
using testing::RecordingWebView;
using testing::ScopedEnv;
using testing::TempDir;

// Collects the event name of every script that calls the native-event handler; the name runs from
// the end of the prefix to the next single quote, so "...__onNativeEvent('folderOpened', {...})"
// yields "folderOpened". Scripts with another start, such as callback replies, are skipped.
std::vector<std::string> eventNames(const RecordingWebView& view) {
  std::vector<std::string> out;
  const std::string prefix = "window.__onNativeEvent && window.__onNativeEvent('";
  for (const auto& s : view.scripts()) {
    // rfind starting at position 0 can only match at index 0, so this is a prefix test.
    if (s.rfind(prefix, 0) == 0) {
      out.push_back(s.substr(prefix.size(), s.find('\'', prefix.size()) - prefix.size()));
    }
  }
  return out;
}

// Turns recorded requests into "METHOD path" strings such as "POST /focus", so a whole call
// sequence compares in one expectation.
std::vector<std::string> paths(const std::vector<FakeWindow::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.method + " " + c.path);
  return out;
}

class RoutingTest : public ::testing::Test {
 protected:
  // Every emitted event and view action lands in the recording view, and this window's record is
  // written under port 4000, the value serverPort holds here.
  void SetUp() override {
    // A window these tests cannot reach must not be started as another copy of them.
    setSpawnedWindowProgram("/bin/true");
    app.wv = &view;
    app.hwnd = 1;
    app.serverPort = 4000;
    // The app's own binds write its record with the real writer, the same function the fake
    // windows' records go through.
    app.hooks.writeInstanceRecord = writeInstanceRecord;
  }
  // Routing can hand work to background tasks, so they are waited for before the view is drained
  // and its scripts or actions are read.
  void settle() {
    waitForIdleTasks();
    view.drain();
  }
  /// This process as a window with a record (no server: its own record is never pinged).
  void registerSelf(const std::string& root) {
    // Written with port 4000 to match app.serverPort; an empty root registers this window as
    // unbound and binds nothing.
    writeInstanceRecord(4000, root);
    if (!root.empty()) app.bindRootInternal(root);
  }

  // home must stay declared before the two environment guards, because members are built in
  // declaration order and both guards read home's path. Pointing HOME and XDG_DATA_HOME into it
  // keeps every record and store these tests write inside the temporary folder.
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  RecordingWebView view;
  ViewerWinApp app;
};

// Another window already showing folder a gets exactly one POST /focus, and this window neither
// binds nor acts.
TEST_F(RoutingTest, AFolderShownElsewhereIsFocusedThere) {
  const std::string a = home.mkdir("a");
  registerSelf(home.mkdir("mine"));
  FakeWindow other(900201, a);
  other.writeRecord();
  // true asks for the window showing the folder to be focused.
  openOrFocusAcrossInstances(app, a, true);
  EXPECT_EQ(paths(other.requests()), std::vector<std::string>{"POST /focus"});
  settle();
  EXPECT_TRUE(view.actions().empty());
}

// Without focus, a folder already shown elsewhere needs nothing: no request goes out and this
// unbound window binds nothing.
TEST_F(RoutingTest, WithoutFocusAFolderShownElsewhereChangesNothing) {
  const std::string a = home.mkdir("a");
  registerSelf("");
  FakeWindow other(900202, a);
  other.writeRecord();
  openOrFocusAcrossInstances(app, a, false);
  EXPECT_TRUE(other.requests().empty());
  settle();
  EXPECT_EQ(app.getRootPath(), "");
  EXPECT_TRUE(view.scripts().empty());
}

// Asking for this window's own folder only brings it forward; no folderOpened event is emitted
// since nothing is rebound.
TEST_F(RoutingTest, ThisWindowsOwnFolderBringsItForward) {
  const std::string mine = home.mkdir("mine");
  registerSelf(mine);
  openOrFocusAcrossInstances(app, mine, true);
  settle();
  EXPECT_EQ(view.actions(), std::vector<std::string>{"bringToFront"});
  EXPECT_TRUE(eventNames(view).empty());
}

// An unbound window binds the target itself, emits folderOpened and comes forward. The idle window
// elsewhere gets no request, so this window is used before any other idle one.
TEST_F(RoutingTest, AnUnboundWindowBindsTheFolderItself) {
  const std::string target = home.mkdir("t");
  registerSelf("");
  FakeWindow idle(900203, "");
  idle.writeRecord();
  openOrFocusAcrossInstances(app, target, true);
  settle();
  EXPECT_EQ(app.getRootPath(), target);
  EXPECT_EQ(eventNames(view), std::vector<std::string>{"folderOpened"});
  EXPECT_EQ(view.actions(), std::vector<std::string>{"bringToFront"});
  EXPECT_TRUE(idle.requests().empty());
}

// This window is bound to c, A shows another project and B is idle. The target then goes to B
// alone, by POST /bind-local, and this window keeps c.
TEST_F(RoutingTest, AnIdleWindowElsewhereIsAskedToBindAndNoOneElse) {
  const std::string target = home.mkdir("t");
  registerSelf(home.mkdir("c"));          // C: this window, with a project
  FakeWindow a(900210, home.mkdir("a"));  // A: a project
  FakeWindow b(900211, "");               // B: no project
  a.writeRecord();
  b.writeRecord();
  openOrFocusAcrossInstances(app, target, false);
  EXPECT_TRUE(a.requests().empty());
  const auto calls = b.requests();
  ASSERT_EQ(paths(calls), std::vector<std::string>{"POST /bind-local"});
  // The forwarded body carries the focus flag as given, false here.
  EXPECT_EQ(nlohmann::json::parse(calls[0].body),
            (nlohmann::json{{"projectPath", target}, {"focus", false}}));
  EXPECT_EQ(app.getRootPath(), home / "c");
}

// A dropped path that does not exist binds nothing, a dropped file binds its parent folder, and a
// folder with a trailing slash binds the folder without it.
TEST_F(RoutingTest, DroppedPaths) {
  const std::string folder = home.mkdir("drop/dir");
  const std::string file = home.write("drop/readme.md", "x");
  struct Case {
    std::string dropped;
    std::string bound;
  };
  for (const auto& c : std::vector<Case>{
           {home / "drop/gone.txt", ""}, {file, home / "drop"}, {folder + "/", folder}}) {
    // A fresh app per case keeps one case's bind from carrying into the next.
    ViewerWinApp fresh;
    fresh.hooks.writeInstanceRecord = writeInstanceRecord;
    openDroppedPath(fresh, c.dropped);
    EXPECT_EQ(fresh.getRootPath(), c.bound) << c.dropped;
  }
}

// The tour routes hand a tour to the window that shows its project.
class TourRoutesTest : public RoutingTest {
 protected:
  // Starts this window's real control server; serverPort then takes the port actually bound, so
  // records written for this window name the live server.
  void SetUp() override {
    RoutingTest::SetUp();
    auto started = startWindowServer(app);
    ASSERT_TRUE(started.server);
    server = std::move(started.server);
    app.serverPort = server->port();
  }
  void TearDown() override { server->stop(); }

  // Posts JSON to this window's own server with the process control token in kControlTokenHeader,
  // waiting up to 20 seconds for the reply.
  httplib::Result post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(20));
    return client.Post(path, {{kControlTokenHeader, processControlToken()}}, body,
                       "application/json");
  }

  // A minimal tour that tests compare exactly with what is stored, queued or forwarded.
  const nlohmann::json tour = {
      {"id", "t-1"}, {"title", "Tour"}, {"steps", nlohmann::json::array()}};
  std::unique_ptr<LocalServer> server;
};

// Malformed JSON, a missing, null or numeric tour each answer 400 with "Invalid tour". A valid
// tour is stored and, since this fixture never marks the page ready, queued rather than emitted.
TEST_F(TourRoutesTest, DeliverLocalStoresAndQueuesUntilThePageIsReady) {
  const std::string proj = home.mkdir("proj");
  for (const char* body :
       {"{bad", R"({"projectPath": "/x"})", R"({"projectPath": "/x", "tour": null})",
        R"({"projectPath": "/x", "tour": 3})"}) {
    const auto r = post("/deliver-local", body);
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_EQ(nlohmann::json::parse(r->body)["error"], "Invalid tour") << body;
  }
  // An empty projectPath is refused as well, so no tour lands in the working folder.
  EXPECT_EQ(
      post("/deliver-local", nlohmann::json{{"projectPath", ""}, {"tour", tour}}.dump())->status,
      400);

  const auto ok =
      post("/deliver-local", nlohmann::json{{"projectPath", proj}, {"tour", tour}}.dump());
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(listTours(proj).size(), 1u);
  // A shared lock suffices to read the queue under app.mu.
  std::shared_lock lock(app.mu);
  EXPECT_EQ(app.pendingWalkthroughs, std::vector<nlohmann::json>{tour});
}

// Each malformed case answers 400 with {"ok": false, "error"}. Bad JSON, an empty path, a missing
// tour and a string tour give the first message. A path that is missing or names a regular file
// gives the second.
TEST_F(TourRoutesTest, WalkthroughChecksItsInput) {
  home.write("file.txt", "x");
  struct Case {
    std::string body;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"{bad", "Missing projectPath or tour"},
           {nlohmann::json{{"projectPath", ""}, {"tour", tour}}.dump(),
            "Missing projectPath or tour"},
           {nlohmann::json{{"projectPath", home.path()}}.dump(), "Missing projectPath or tour"},
           {nlohmann::json{{"projectPath", home.path()}, {"tour", "x"}}.dump(),
            "Missing projectPath or tour"},
           {nlohmann::json{{"projectPath", home / "nope"}, {"tour", tour}}.dump(),
            "Project directory does not exist"},
           {nlohmann::json{{"projectPath", home / "file.txt"}, {"tour", tour}}.dump(),
            "Project directory does not exist"},
       }) {
    const auto r = post("/walkthrough", c.body);
    EXPECT_EQ(r->status, 400) << c.body;
    EXPECT_EQ(nlohmann::json::parse(r->body), (nlohmann::json{{"ok", false}, {"error", c.error}}))
        << c.body;
  }
}

// This window shows mine, another window shows proj and a third is idle. The tour is stored in
// proj here, then forwarded by one POST /deliver-local to the window showing proj; the idle window
// is left alone.
TEST_F(TourRoutesTest, WalkthroughGoesToTheWindowThatShowsTheProject) {
  const std::string proj = home.mkdir("proj");
  // This window's record names the live server's port.
  writeInstanceRecord(server->port(), home.mkdir("mine"));
  app.bindRootInternal(home / "mine");
  FakeWindow shows(900301, proj);
  FakeWindow idle(900300, "");
  shows.writeRecord();
  idle.writeRecord();
  const auto r = post("/walkthrough", nlohmann::json{{"projectPath", proj}, {"tour", tour}}.dump());
  EXPECT_EQ(nlohmann::json::parse(r->body), (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(listTours(proj).size(), 1u);
  EXPECT_TRUE(idle.requests().empty());
  const auto calls = shows.requests();
  ASSERT_EQ(paths(calls), std::vector<std::string>{"POST /deliver-local"});
  EXPECT_EQ(nlohmann::json::parse(calls[0].body),
            (nlohmann::json{{"projectPath", proj}, {"tour", tour}}));
}

// When no window shows the project, the idle other window is first asked to bind it without focus
// and then given the tour, in that order.
TEST_F(TourRoutesTest, WalkthroughBindsAnIdleWindow) {
  const std::string proj = home.mkdir("proj");
  writeInstanceRecord(server->port(), home.mkdir("mine"));
  app.bindRootInternal(home / "mine");
  FakeWindow idle(900310, "");
  idle.writeRecord();
  post("/walkthrough", nlohmann::json{{"projectPath", proj}, {"tour", tour}}.dump());
  EXPECT_EQ(paths(idle.requests()),
            (std::vector<std::string>{"POST /bind-local", "POST /deliver-local"}));
  EXPECT_EQ(nlohmann::json::parse(idle.requests()[0].body),
            (nlohmann::json{{"projectPath", proj}, {"focus", false}}));
}

// When this window is the idle one, it binds proj itself and emits folderOpened, then
// startWalkthrough. Focus is false, so there is no bringToFront.
TEST_F(TourRoutesTest, WalkthroughToThisIdleWindowBindsAndShowsItHere) {
  const std::string proj = home.mkdir("proj");
  writeInstanceRecord(server->port(), "");
  {
    // Marking the page ready under the exclusive lock makes the tour emit at once instead of
    // queueing.
    std::unique_lock lock(app.mu);
    app.isWebReady = true;
  }
  post("/walkthrough", nlohmann::json{{"projectPath", proj}, {"tour", tour}}.dump());
  settle();
  EXPECT_EQ(app.getRootPath(), proj);
  EXPECT_EQ(eventNames(view), (std::vector<std::string>{"folderOpened", "startWalkthrough"}));
  EXPECT_TRUE(view.actions().empty());  // focus = false
}

}  // namespace
}  // namespace vantle
