// The real executable in browser mode: several window processes with an isolated home and
// app-data folder find each other, hand folders over and clean up after themselves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "app/tests/host_process.h"
#include "core/common/file_io.h"
#include "core/instances/instance_registry.h"
#include "core/store/tours.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::endRecordedWindows;
using testing::HostProcess;
using testing::recordOf;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;
using testing::waitUntil;

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Each test gets its own home and XDG data folder and empty display variables, so windows run in
// browser mode and their records go to a folder of their own. TearDown runs before the members are
// destroyed, so endRecordedWindows still sees the test's environment and ends windows that the
// windows themselves started.
class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { endRecordedWindows(); }

  /// Starts a window and waits for its page URL (browser mode prints it once it serves).
  std::unique_ptr<HostProcess> start(const std::vector<std::string>& args, std::string* url) {
    // readLine waits up to 20 s; without a line the expectation fails and url becomes empty.
    auto p = std::make_unique<HostProcess>(args);
    auto line = p->readLine();
    EXPECT_TRUE(line) << "no URL printed";
    if (url != nullptr) *url = line.value_or("");
    return p;
  }

  // Asks the window itself; the three sentinels tell a missing record, a failed call and a reply
  // without rootPath apart in failure messages.
  std::string rootOf(int64_t pid) {
    const auto info = recordOf(pid);
    if (!info) return "<gone>";
    const auto r = httpInstanceCall(*info, "GET", "/ping", std::nullopt, 2s);
    return r.ok() ? r.reply.value("rootPath", "<none>") : "<no answer>";
  }

  // home must come before the ScopedEnv members, which are built in declaration order and read its
  // path.
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  ScopedEnv display{"DISPLAY", ""};
  ScopedEnv wayland{"WAYLAND_DISPLAY", ""};
  ScopedEnv lang{"LANG", "en_US.UTF-8"};
  ScopedEnv lcAll{"LC_ALL", ""};
  ScopedEnv language{"LANGUAGE", ""};
};

TEST_F(ProcessTest, WithoutADisplayItServesThePageInBrowserMode) {
  const std::string proj = home.mkdir("work/proj");
  std::string url;
  auto host = start({proj}, &url);
  EXPECT_TRUE(std::regex_match(
      url, std::regex(R"(http://127\.0\.0\.1:\d+/index\.html\?bridge=[0-9a-f]{32})")))
      << url;

  const auto record = recordOf(host->pid());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rootPath, proj);
  struct stat st {};
  ASSERT_EQ(::stat(instanceFilePath(host->pid()).c_str(), &st), 0);
  // Masking with 0777 compares permission bits only: the record must be owner read-write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  BridgeClient page(url);
  EXPECT_EQ(page.port(), record->port);
  httplib::Client http("127.0.0.1", page.port());
  // The page served for the token must load boot.js with that same token.
  const auto doc = http.Get("/?bridge=" + page.token());
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->body.find("/__viewer_bridge/boot.js?bridge=" + page.token()), std::string::npos);
  const auto boot = http.Get("/__viewer_bridge/boot.js?bridge=" + page.token());
  EXPECT_NE(boot->body.find("window.__VIEWER_PLATFORM__ = 'linux'"), std::string::npos);
  EXPECT_NE(boot->body.find("__VIEWER_RAW_BASE__ = 'http://127.0.0.1:" +
                            std::to_string(page.port()) + "/__viewer_raw?t="),
            std::string::npos);

  const auto ping = [&] {
    return httpInstanceCall(*record, "GET", "/ping", std::nullopt, 2s).reply;
  };
  // webReady flips only once the page has asked for its initial state.
  EXPECT_EQ(ping()["webReady"], false);
  EXPECT_EQ(page.request("getInitialState"),
            (nlohmann::json{{"ok", true}, {"data", {{"rootPath", proj}, {"rootName", "proj"}}}}));
  EXPECT_EQ(ping()["webReady"], true);

  const auto onboarding = page.request("getMcpOnboardingInfo");
  ASSERT_TRUE(onboarding);
  // Fetching onboarding info is expected to install the CLI files under ~/.viewer/bin.
  EXPECT_EQ((*onboarding)["data"]["cliPath"], home / ".viewer/bin/vantle");
  EXPECT_TRUE(exists(home / ".viewer/bin/viewer.mjs"));
  EXPECT_EQ(slurp(home / ".viewer/bin/host_path.txt"), VANTLE_APP_PATH);

  // Window-only actions do nothing harmful without a window.
  for (const char* action : {"minimizeWindow", "zoomWindow", "closeWindow"}) {
    // An empty id asks for no reply, so only the post's 204 is checked.
    EXPECT_EQ(page.send({{"id", ""}, {"action", action}}), 204);
  }
  const auto title = page.request("listOpenWindows");
  ASSERT_TRUE(title);
  EXPECT_EQ((*title)["data"]["windows"][0]["title"], "proj");

  // The URL is the only stdout line, so another read must time out.
  EXPECT_FALSE(host->readLine(300ms)) << "prints one line only";
  host->terminate();
  EXPECT_EQ(host->waitExit(), 0);
  // A SIGTERM exit with status 0 also removes this window's record and daemon.json.
  EXPECT_FALSE(exists(instanceFilePath(host->pid())));
  EXPECT_FALSE(exists(daemonFilePath()));
}

TEST_F(ProcessTest, TheLoopbackRoutesRefuseStrangers) {
  std::string url;
  auto host = start({"--browser"}, &url);
  const auto record = recordOf(host->pid());
  ASSERT_TRUE(record);
  httplib::Client http("127.0.0.1", record->port);
  // Without the control token /ping is refused; with it, a foreign Origin or Host header is still
  // refused, and /open, the bridge post and the raw-file route are refused without their own
  // credentials.
  EXPECT_EQ(http.Get("/ping")->status, 403);
  EXPECT_EQ(http.Get("/ping", {{kControlTokenHeader, record->controlToken}})->status, 200);
  EXPECT_EQ(http.Get("/ping", {{kControlTokenHeader, record->controlToken},
                               {"Origin", "http://evil.example"}})
                ->status,
            403);
  EXPECT_EQ(http.Get("/ping", {{kControlTokenHeader, record->controlToken},
                               {"Host", "attacker.example:" + std::to_string(record->port)}})
                ->status,
            403);
  EXPECT_EQ(http.Post("/open", R"({"projectPath": "/"})", "application/json")->status, 403);
  EXPECT_EQ(http.Get("/")->status, 403);  // the page needs the printed URL's token
  EXPECT_EQ(http.Post("/__viewer_bridge/send?name=__viewerNativeSend",
                      R"({"id":"x","action":"getInitialState"})", "text/plain")
                ->status,
            403);
  EXPECT_EQ(http.Get("/__viewer_raw?t=0&path=/etc/hostname")->status, 403);
}

TEST_F(ProcessTest, AFolderOpenElsewhereIsHandedOverNotOpenedTwice) {
  const std::string proj = home.mkdir("proj");
  std::string url;
  auto first = start({proj}, &url);

  HostProcess second({proj});
  // second hands the folder to first and exits 0, printing no URL and leaving no record.
  EXPECT_EQ(second.waitExit(), 0);
  EXPECT_FALSE(second.readLine(100ms)) << "the hand-off prints nothing";
  EXPECT_FALSE(recordOf(second.pid()));

  std::string url2;
  // --new-window skips the hand-off, giving a second live window for the same folder.
  auto third = start({"--new-window", proj}, &url2);
  ASSERT_TRUE(recordOf(third->pid()));
  EXPECT_EQ(rootOf(third->pid()), proj);
  EXPECT_EQ(listLiveInstances().size(), 2u);
}

TEST_F(ProcessTest, FoldersAreRoutedToTheRightWindow) {
  // app and App differ only in case, under parents x and y, so titles must name the parent.
  const std::string a = home.mkdir("x/app"), b = home.mkdir("y/App"), c = home.mkdir("c");
  std::string urlA, urlB;
  auto hostA = start({a}, &urlA);
  auto hostB = start({"--new-window"}, &urlB);  // no project
  const auto recA = recordOf(hostA->pid());
  ASSERT_TRUE(recA);

  // An idle window takes the folder.
  const auto toIdle =
      httpInstanceCall(*recA, "POST", "/open", nlohmann::json{{"projectPath", b}}, 10s);
  // Posted to A, yet the idle window B takes b while A keeps its folder.
  EXPECT_EQ(toIdle.reply, (nlohmann::json{{"ok", true}}));
  EXPECT_TRUE(waitUntil([&] { return rootOf(hostB->pid()) == b; })) << rootOf(hostB->pid());
  EXPECT_EQ(rootOf(hostA->pid()), a);

  // Two folders named alike are told apart by their parents.
  BridgeClient pageA(urlA);
  const auto listed = pageA.request("listOpenWindows");
  ASSERT_TRUE(listed);
  const auto& windows = (*listed)["data"]["windows"];
  ASSERT_EQ(windows.size(), 2u);
  for (const auto& w : windows) {
    const bool isA = w["pid"] == hostA->pid();
    // Titles append the parent folder after an em dash.
    EXPECT_EQ(w["title"], isA ? "app \u2014 x" : "App \u2014 y");
    EXPECT_EQ(w["isCurrent"], isA);
  }

  // Every window has a project: a new window is started and awaited.
  const auto spawned =
      httpInstanceCall(*recA, "POST", "/open", nlohmann::json{{"projectPath", c}}, 15s);
  // No idle window is left, so A starts a new process and waits for it, hence the longer time-out.
  EXPECT_EQ(spawned.reply, (nlohmann::json{{"ok", true}}));
  std::vector<InstanceInfo> live;
  EXPECT_TRUE(waitUntil([&] {
    live = listLiveInstances();
    return live.size() == 3;
  }));
  int64_t newPid = 0;
  // The new window is the live one that is neither A nor B.
  for (const auto& w : live) {
    if (w.pid != hostA->pid() && w.pid != hostB->pid()) newPid = w.pid;
  }
  EXPECT_EQ(rootOf(newPid), c);

  // A folder some window shows only brings that one forward.
  const auto recB = recordOf(hostB->pid());
  // The reply is ignored; only that no window is added is checked.
  httpInstanceCall(*recB, "POST", "/open", nlohmann::json{{"projectPath", a}}, 10s);
  EXPECT_EQ(listLiveInstances().size(), 3u);

  // A window opened from the page's menu.
  EXPECT_EQ(pageA.send({{"id", ""}, {"action", "newWindow"}}), 204);
  EXPECT_TRUE(waitUntil([&] { return listLiveInstances().size() == 4; }));
}

TEST_F(ProcessTest, ATourGoesToAnIdleWindowAcrossProcesses) {
  const std::string a = home.mkdir("a"), b = home.mkdir("b");
  std::string urlA, urlB;
  auto hostA = start({a}, &urlA);
  auto hostB = start({"--new-window"}, &urlB);
  const nlohmann::json tour = {
      {"id", "intro"}, {"title", "Intro"}, {"steps", nlohmann::json::array()}};
  const auto r = httpInstanceCall(*recordOf(hostA->pid()), "POST", "/walkthrough",
                                  nlohmann::json{{"projectPath", b}, {"tour", tour}}, 15s);
  EXPECT_EQ(r.reply, (nlohmann::json{{"ok", true}}));
  EXPECT_TRUE(waitUntil([&] { return rootOf(hostB->pid()) == b; }));
  // The tour is saved under b before the page ever connects.
  EXPECT_EQ(listTours(b).size(), 1u);
  // The page of B asks for its state and then receives the queued tour.
  BridgeClient pageB(urlB);
  EXPECT_EQ(pageB.request("getInitialState").value()["data"]["rootPath"], b);
  // The tour arrives as a pushed script only after the page has asked for its state.
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& s : pageB.scripts()) {
      if (s.find("'startWalkthrough'") != std::string::npos) return true;
    }
    return false;
  }));
}

TEST_F(ProcessTest, TwoToursAtOnceForAnUnshownFolderStartOneWindow) {
  const std::string a = home.mkdir("a"), b = home.mkdir("b");
  std::string url;
  auto host = start({a}, &url);
  const auto record = recordOf(host->pid());
  ASSERT_TRUE(record);
  const nlohmann::json tour = {{"id", "t"}, {"title", "T"}, {"steps", nlohmann::json::array()}};
  std::vector<std::thread> calls;
  for (int i = 0; i < 2; ++i) {
    // Both posts run at once for a folder no window shows; exactly one window may end up showing
    // b.
    calls.emplace_back([&] {
      httpInstanceCall(*record, "POST", "/walkthrough",
                       nlohmann::json{{"projectPath", b}, {"tour", tour}}, 30s);
    });
  }
  for (auto& t : calls) t.join();
  size_t showingB = 0;
  for (const auto& info : listLiveInstances()) showingB += info.rootPath == b ? 1 : 0;
  EXPECT_EQ(showingB, 1u);
}

TEST_F(ProcessTest, AWindowWritesItsRecordAgainWhenAnotherRemovedIt) {
  std::string url;
  auto host = start({"--new-window"}, &url);
  const std::string own = instanceFilePath(host->pid());
  ASSERT_TRUE(exists(own));
  ASSERT_EQ(::unlink(own.c_str()), 0);  // what a window that found this one slow does
  // The window must notice its record is gone and write it again within 10 s.
  EXPECT_TRUE(waitUntil([&] { return exists(own); }, 10s));
}

TEST_F(ProcessTest, CraftedJsonIsAnsweredAndTheWindowLivesOn) {
  TempDir project;
  const std::string file = project / "a.txt";
  writeFileAtomic(file, "kept", 0644);
  std::string url;
  auto host = start({"--browser", project.path()}, &url);
  BridgeClient page(url);
  const auto record = recordOf(host->pid());
  ASSERT_TRUE(record);

  std::string deepObject;
  // 100000 nested objects; the host must answer with an error reply rather than fail on the depth.
  for (int i = 0; i < 100000; ++i) deepObject += R"({"a":)";
  deepObject += "1" + std::string(100000, '}');
  const std::string quotedPath = nlohmann::json(file).dump();
  // lone carries an unpaired UTF-16 surrogate escape and bytes carries raw bytes that are not
  // valid UTF-8; every case must get an error reply under its id and leave the file's "kept"
  // content alone.
  const struct {
    std::string id;
    std::string message;
  } cases[] = {
      {"deep", R"({"id":"deep","action":"writeFile","params":)" + deepObject + "}"},
      {"lone", R"({"id":"lone","action":"writeFile","params":{"path":)" + quotedPath +
                   R"(,"content":"x\ud800y"}})"},
      {"bytes", R"({"id":"bytes","action":"writeFile","params":{"path":)" + quotedPath +
                    ",\"content\":\"x\xff\xfey\"}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page.sendText(c.message), 204) << c.id;
    const auto reply = page.reply(c.id, 10s);
    ASSERT_TRUE(reply) << c.id << ": no reply";
    EXPECT_EQ((*reply)["ok"], false) << c.id;
    EXPECT_FALSE((*reply)["data"].value("error", "").empty()) << c.id;
  }
  EXPECT_EQ(slurp(file), "kept");

  httplib::Client http("127.0.0.1", record->port);
  // 100000 nested arrays in a control-token post must get a 400 naming the depth, and /ping must
  // still answer afterwards, showing the window kept running.
  const auto deliver =
      http.Post("/deliver-local", {{kControlTokenHeader, record->controlToken}},
                R"({"tour":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
                "application/json");
  ASSERT_TRUE(deliver);
  EXPECT_EQ(deliver->status, 400);
  EXPECT_NE(deliver->body.find("nested too deeply"), std::string::npos);
  EXPECT_EQ(httpInstanceCall(*record, "GET", "/ping", std::nullopt, 2s).status, 200);
}

TEST_F(ProcessTest, AWindowLiftsItsDescriptorLimit) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  // A hard limit of 1024 or less leaves no room above the lowered soft limit.
  if (own.rlim_max <= 1024) GTEST_SKIP() << "the hard limit leaves nothing to lift";
  rlimit lowered = own;
  lowered.rlim_cur = 1024;  // the common default; the window inherits it
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::string url;
  // The window starts with the soft limit at 1024, and the test's own limit is restored right
  // after.
  auto host = start({"--browser"}, &url);
  ::setrlimit(RLIMIT_NOFILE, &own);
  // "Max open files            <soft>               <hard>               files"
  const std::string limits = slurp("/proc/" + std::to_string(host->pid()) + "/limits");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(limits, m, std::regex(R"(Max open files\s+(\S+)\s+(\S+))")));
  // Equal soft and hard columns show the window raised its soft limit to the hard one.
  EXPECT_EQ(m[1].str(), m[2].str());
}

TEST_F(ProcessTest, AFloodOfHalfSentHeadersLeavesTheWindowFindable) {
  constexpr size_t kFlood = 1020;
  constexpr int kPings = 45;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  // The test raises its own soft limit so it can hold 1020 client sockets, and skips when the hard
  // limit is under twice that.
  if (own.rlim_max < 2 * kFlood) GTEST_SKIP() << "too few descriptors for the flood";
  rlimit raised = own;
  raised.rlim_cur = raised.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

  const std::string proj = home.mkdir("proj");
  std::string url;
  auto host = start({proj}, &url);
  // The common limit of 1,024 descriptors, with nothing above it to lift to.
  const rlimit common{1024, 1024};
  // Soft and hard limits of 1024 are set after start, so the window can't lift them and 1020
  // stalled connections come close to using them all.
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &common, nullptr), 0);
  const auto record = recordOf(host->pid());
  ASSERT_TRUE(record);

  // Connections that send half a header and then nothing; no token needed.
  const std::string half =
      "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(record->port) + "\r\n";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(record->port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> flood;
  for (size_t i = 0; i < kFlood; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    flood.push_back(fd);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
    ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
  }

  int answered = 0;
  // Each of the 45 pings, with a 1 s time-out, must be answered while the flood stays open.
  for (int i = 0; i < kPings; ++i) {
    answered += httpInstanceCall(*record, "GET", "/ping", std::nullopt, 1s).ok() ? 1 : 0;
  }
  EXPECT_EQ(answered, kPings);
  // Another window for the same folder finds this one in time and hands the folder over.
  HostProcess second({proj});
  EXPECT_EQ(second.waitExit(), 0);
  EXPECT_FALSE(recordOf(second.pid()));
  EXPECT_TRUE(recordOf(host->pid()));

  // Sockets are closed before the test's limit is restored.
  for (const int fd : flood) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &own);
}

TEST_F(ProcessTest, RecordsFollowTheWindowsThatLive) {
  std::string url;
  auto first = start({"--new-window"}, &url);
  auto second = start({"--new-window"}, &url);
  // The latest writer owns daemon.json.
  EXPECT_EQ(parseInstanceRecord(slurp(daemonFilePath()))->pid, second->pid());

  // A window that died without cleaning up is found dead and loses its record.
  const std::string stale = instanceFilePath(999999);
  {
    // A server that binds a loopback port and is destroyed at the end of this scope leaves the
    // stale record pointing at a port with no listener.
    httplib::Server closed;
    const int port = closed.bind_to_any_port("127.0.0.1");
    writeFileAtomic(stale, serializeInstanceRecord({999999, port, "/gone", 1, "t"}), 0600);
  }
  // Listing is expected to drop the stale record and delete its file.
  EXPECT_EQ(listLiveInstances().size(), 2u);
  EXPECT_FALSE(exists(stale));

  second->terminate();
  EXPECT_EQ(second->waitExit(), 0);
  EXPECT_FALSE(recordOf(second->pid()));
  // Once second ends, daemon.json is taken over by the surviving first window.
  EXPECT_EQ(parseInstanceRecord(slurp(daemonFilePath()))->pid, first->pid());

  first->terminate();
  EXPECT_EQ(first->waitExit(), 0);
  // With the last window gone, daemon.json is removed.
  EXPECT_FALSE(exists(daemonFilePath()));
}

}  // namespace
}  // namespace vantle
