/*
 * Drives the window's local server over loopback HTTP. The fixture starts startWindowServer
 * against an app wired to a recording web view, and each test sends real requests and checks the
 * status, headers and body, plus the scripts and actions the view recorded. Coverage includes the
 * control-token and Host/Origin checks, every control route, the raw-file endpoint's ranges and
 * conditional requests, the embedded front-end, and the browser-mode bridge through fake page
 * channels. Handlers queue work on background tasks, so tests call settle, which waits for idle
 * tasks and drains the view, before reading events.
 */
#include "core/app/control_handlers.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/app/embedded_files.h"
#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "core/instances/instance_registry.h"
#include "core/server/http_date.h"
#include "core/server/mime_types.h"
#include "testing/fake_window.h"
#include "testing/recording_web_view.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::FakeWindow;
using testing::RecordingWebView;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

using Headers = httplib::Headers;

struct Event {
  std::string name;
  nlohmann::json payload;
};

// The events the host evaluated in the page, decoded from their scripts.
std::vector<Event> eventsOf(const RecordingWebView& view) {
  std::vector<Event> out;
  // Scripts that do not start with exactly this text are skipped, and rfind at position 0 serves
  // as a starts-with test.
  const std::string prefix = "window.__onNativeEvent && window.__onNativeEvent('";
  for (const auto& s : view.scripts()) {
    if (s.rfind(prefix, 0) != 0) continue;
    // The name ends at the first single quote after the prefix.
    const auto nameEnd = s.find('\'', prefix.size());
    const std::string name = s.substr(prefix.size(), nameEnd - prefix.size());
    // Three characters after the closing quote are skipped and the script's last two are dropped,
    // so the payload is exactly the text between them.
    const auto jsonStart = nameEnd + 3;
    out.push_back({name, nlohmann::json::parse(s.substr(jsonStart, s.size() - jsonStart - 2))});
  }
  return out;
}

class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window these tests cannot reach must not be started as another copy of them.
    setSpawnedWindowProgram("/bin/true");
    // The view is wired in before the server starts, so routes acting on app record into view.
    app.wv = &view;
    app.hwnd = 1;
    auto started = startWindowServer(app);
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
    port = server->port();
    // The port and raw token are copied back into app after the start, and rawUrl reads
    // app.rawToken.
    app.serverPort = port;
    app.rawToken = server->rawToken();
  }
  void TearDown() override {
    // The server stops first, then queued tasks finish and the view drains, so no work is left to
    // run against app or view as they are destroyed.
    server->stop();
    waitForIdleTasks();
    view.drain();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // Each call uses a fresh client and adds this process's control token unless token is false or
  // the caller set that header already. A non-empty body is marked as JSON. The result is empty
  // when the connection fails.
  httplib::Result call(const std::string& method, const std::string& path,
                       const std::string& body = "", Headers headers = {}, bool token = true) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    if (token && !req.has_header(kControlTokenHeader)) {
      req.set_header(kControlTokenHeader, processControlToken());
    }
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    return client.send(req);
  }

  // Dereferences the result, so the request must have succeeded.
  nlohmann::json json(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

  void settle() {
    waitForIdleTasks();
    view.drain();
  }

  std::string rawUrl(const std::string& path) {
    // The path is query-encoded, so spaces, &, + and NUL bytes reach the server intact.
    return "/__viewer_raw?t=" + app.rawToken + "&path=" + httplib::detail::encode_query_param(path);
  }

  // Members are built in order: the temp home and the environment overrides come before app and
  // server, and are torn down only after the server is destroyed.
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  ScopedEnv langEnv{"LANG", "en_US.UTF-8"};
  RecordingWebView view;
  ViewerWinApp app;
  std::unique_ptr<LocalServer> server;
  int port = 0;
};

TEST_F(LocalServerTest, PingNeedsThisProcesssControlToken) {
  // Both a missing token and a wrong 32-character token get 403 with a JSON error body.
  auto none = call("GET", "/ping", "", {}, false);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 403);
  EXPECT_EQ(json(none), (nlohmann::json{{"ok", false}, {"error", "forbidden"}}));
  EXPECT_EQ(call("GET", "/ping", "", {{kControlTokenHeader, std::string(32, 'a')}})->status, 403);

  // With the right token, the reply is UTF-8 JSON ending in a newline, and webReady follows
  // app.isWebReady set under the unique lock; POST works like GET.
  auto ok = call("GET", "/ping");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(
      json(ok),
      (nlohmann::json{{"ok", true}, {"pid", ::getpid()}, {"rootPath", ""}, {"webReady", false}}));
  EXPECT_EQ(ok->body.back(), '\n');
  {
    std::unique_lock lock(app.mu);
    app.isWebReady = true;
  }
  EXPECT_EQ(json(call("POST", "/ping"))["webReady"], true);
}

TEST_F(LocalServerTest, RepliesEscapeMarkupCharacters) {
  const std::string odd = home.mkdir("a<b&c>");
  app.bindRootInternal(odd);
  const auto r = call("GET", "/ping");
  EXPECT_NE(r->body.find("a\\u003cb\\u0026c\\u003e"), std::string::npos) << r->body;
  EXPECT_EQ(json(r)["rootPath"], odd);
}

TEST_F(LocalServerTest, ForeignHostsAndOriginsAreRefusedEverywhere) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {{{"Host", "evil.example:" + std::to_string(port)}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:1"}}, 403},
      {{{"Host", "localhost:" + std::to_string(port)}}, 200},
      {{{"Origin", own}}, 200},
      {{{"Origin", "http://localhost:" + std::to_string(port)}}, 200},
  };
  for (const auto& c : cases) {
    for (const std::string& path :
         std::vector<std::string>{"/ping", "/", "/__viewer_raw?t=" + app.rawToken + "&path=/"}) {
      const auto r = call("GET", path, "", c.headers);
      ASSERT_TRUE(r);
      // Passing cases still get 404 on the raw route, because path=/ is a directory, which that
      // route does not serve.
      const int want = c.status == 200 && path.rfind("/__viewer_raw", 0) == 0 ? 404 : c.status;
      EXPECT_EQ(r->status, want) << path << " " << c.headers.begin()->first << ": "
                                 << c.headers.begin()->second;
    }
  }
}

TEST_F(LocalServerTest, EveryControlRouteNeedsTheToken) {
  // Without the token no route may act: after settling the view has neither actions nor events.
  for (const char* path : {"/focus", "/bind-local", "/deliver-local", "/open", "/walkthrough",
                           "/mcp-connected", "/mcp-connected-local"}) {
    const auto r = call("POST", path, "{}", {}, false);
    EXPECT_EQ(r->status, 403) << path;
  }
  settle();
  EXPECT_TRUE(view.actions().empty());
  EXPECT_TRUE(eventsOf(view).empty());
}

TEST_F(LocalServerTest, FocusWorksWithAnyMethod) {
  // /focus ignores method and body, so each of the four calls leads to one bringToFront.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    EXPECT_EQ(json(call(method, "/focus")), (nlohmann::json{{"ok", true}})) << method;
  }
  settle();
  EXPECT_EQ(view.actions(), std::vector<std::string>(4, "bringToFront"));
}

TEST_F(LocalServerTest, BindLocalBindsAndAnnounces) {
  const std::string proj = home.mkdir("work/app");
  // proj followed by /./ normalises back to proj; focus:true adds bringToFront after a
  // folderOpened event whose rootName is the last path component.
  const auto r = call("POST", "/bind-local",
                      nlohmann::json{{"projectPath", proj + "/./"}, {"focus", true}}.dump());
  EXPECT_EQ(json(r), (nlohmann::json{{"ok", true}}));
  settle();
  EXPECT_EQ(app.getRootPath(), proj);
  const auto events = eventsOf(view);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "folderOpened");
  EXPECT_EQ(events[0].payload, (nlohmann::json{{"rootPath", proj}, {"rootName", "app"}}));
  EXPECT_EQ(view.actions(), std::vector<std::string>{"bringToFront"});
}

TEST_F(LocalServerTest, BindLocalWithAnUnreadableBodyUnbinds) {
  app.bindRootInternal(home.mkdir("p"));
  // The unreadable body reads as null, so projectPath is empty: the window unbinds, still emits
  // folderOpened, and does not come to the front.
  EXPECT_EQ(call("POST", "/bind-local", "{nope")->status, 200);
  settle();
  EXPECT_EQ(app.getRootPath(), "");
  const auto events = eventsOf(view);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "folderOpened");
  EXPECT_TRUE(view.actions().empty());
}

TEST_F(LocalServerTest, OpenChecksItsFolder) {
  const std::string proj = home.mkdir("proj");
  home.write("file.txt", "x");
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // A non-object body, a blank path and a non-string path all report Missing projectPath; a
  // missing path and a regular file both report Directory does not exist.
  const std::vector<Case> cases = {
      {"{nope", 400, "Missing projectPath"},
      {"[]", 400, "Missing projectPath"},
      {R"({"projectPath": "   "})", 400, "Missing projectPath"},
      {R"({"projectPath": 5})", 400, "Missing projectPath"},
      {nlohmann::json{{"projectPath", home / "missing"}}.dump(), 400, "Directory does not exist"},
      {nlohmann::json{{"projectPath", home / "file.txt"}}.dump(), 400, "Directory does not exist"},
  };
  for (const auto& c : cases) {
    const auto r = call("POST", "/open", c.body);
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(json(r), (nlohmann::json{{"ok", false}, {"error", c.error}})) << c.body;
  }
  // An unbound window with no other window around binds the folder itself.
  const auto r = call("POST", "/open", nlohmann::json{{"projectPath", proj}}.dump() + " trailing");
  EXPECT_EQ(json(r), (nlohmann::json{{"ok", true}}));
  settle();
  EXPECT_EQ(app.getRootPath(), proj);
  EXPECT_EQ(eventsOf(view).at(0).name, "folderOpened");
}

TEST_F(LocalServerTest, AgentConnectionsReachEveryWindow) {
  // This window registers its own record with an empty root, next to a fake window on /other; both
  // /mcp-connected calls reach both windows, /mcp-connected-local only this one.
  writeInstanceRecord(port, "");
  FakeWindow other(900100, "/other");
  other.writeRecord();
  EXPECT_EQ(call("POST", "/mcp-connected", "{}")->status, 200);
  EXPECT_EQ(call("POST", "/mcp-connected", R"({"clientName": "Claude Code"})")->status, 200);
  // Not JSON, so clientName is empty and, without the Agent default, the third name announced is
  // empty.
  EXPECT_EQ(call("POST", "/mcp-connected-local", "not json")->status, 200);
  settle();
  const auto events = eventsOf(view);
  ASSERT_EQ(events.size(), 3u);
  std::vector<std::string> names;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "mcpClientConnected");
    // connectedAt is epoch milliseconds; the bound rules out zero and values in seconds.
    EXPECT_GT(e.payload["connectedAt"].get<int64_t>(), 1600000000000);
    names.push_back(e.payload["clientName"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Agent", "Claude Code", ""}));
  // Only the two /mcp-connected calls forward, each carrying just the resolved name with Agent
  // already filled in.
  const auto forwarded = other.requests();
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0].path, "/mcp-connected-local");
  EXPECT_EQ(nlohmann::json::parse(forwarded[0].body), (nlohmann::json{{"clientName", "Agent"}}));
  EXPECT_EQ(nlohmann::json::parse(forwarded[1].body),
            (nlohmann::json{{"clientName", "Claude Code"}}));
}

// --- raw files ---

TEST_F(LocalServerTest, RawFileChecksTheTokenFirst) {
  // The t query token is checked before the path, and the raw route does not need the control
  // token. A wrong or missing token gets 403 even with no path. The right token without a path
  // gets 400, and a missing file or a directory gets 404.
  const auto wrongNoPath = call("GET", "/__viewer_raw?t=wrong", "", {}, false);
  EXPECT_EQ(wrongNoPath->status, 403);
  EXPECT_EQ(wrongNoPath->body, "forbidden");
  EXPECT_EQ(call("GET", "/__viewer_raw", "", {}, false)->status, 403);
  const auto noPath = call("GET", "/__viewer_raw?t=" + app.rawToken, "", {}, false);
  EXPECT_EQ(noPath->status, 400);
  EXPECT_EQ(noPath->body, "missing path");
  EXPECT_EQ(call("GET", rawUrl(home / "missing.png"), "", {}, false)->status, 404);
  EXPECT_EQ(call("GET", rawUrl(home.path()), "", {}, false)->status, 404);
}

// Only regular files are served, named whole: a named pipe would hold a connection's task for
// ever, and a path cut at a NUL byte would serve another file under the asked name.
TEST_F(LocalServerTest, RawFileServesOnlyRegularFilesByTheirWholeName) {
  const std::string fifo = home / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A FIFO and a device file both get 404, as only regular files are served.
  EXPECT_EQ(call("GET", rawUrl(fifo), "", {}, false)->status, 404);
  EXPECT_EQ(call("GET", rawUrl("/dev/zero"), "", {}, false)->status, 404);
  const std::string file = home.write("a.txt", "A");
  // The 18-byte literal keeps its embedded NUL, and the whole path is rejected with 400 rather
  // than serving a.txt.
  const auto cut =
      call("GET", rawUrl(file + std::string("\0/../../etc/passwd", 18)), "", {}, false);
  EXPECT_EQ(cut->status, 400);
  EXPECT_EQ(cut->body, "invalid path");
}

TEST_F(LocalServerTest, RawFilesCarryTheirTypeAndAreSandboxed) {
  struct Case {
    std::string name;
    std::string content;
    std::string type;
  };
  // The type follows the extension regardless of case, as IMAGE.SVG shows. HTML is served but
  // sandboxed. For unknown extensions the content decides: readable words give text/plain, while
  // bytes with a NUL give octet-stream.
  const std::vector<Case> cases = {
      {"IMAGE.SVG", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"page.html", "<script>alert(1)</script>", "text/html; charset=utf-8"},
      {"pic.png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      // The system's table says application/xml; the built-in type stands.
      {"feed.xml", "<feed/>", "text/xml; charset=utf-8"},
      {"notes.zzunknown", "plain words", "text/plain; charset=utf-8"},
      {"blob.zzunknown", std::string("\0\1\2", 3), "application/octet-stream"},
      {"with space & plus+.txt", "x", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const std::string path = home.write(c.name, c.content);
    const auto r = call("GET", rawUrl(path), "", {}, false);
    ASSERT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->body, c.content) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.name;
    // Every raw reply carries the sandbox policy, nosniff and Accept-Ranges, whatever its type.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "sandbox") << c.name;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(r->get_header_value("Accept-Ranges"), "bytes") << c.name;
  }
}

TEST_F(LocalServerTest, RawFileRanges) {
  const std::string path = home.write("digits.bin", "0123456789");
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},        {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},         {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-50", 206, "0123456789", "bytes 0-9/10"}, {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=0-1,5-6", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    const auto r = call("GET", rawUrl(path), "", {{"Range", c.range}}, false);
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->body, c.body) << c.range;
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange) << c.range;
  }
}

TEST_F(LocalServerTest, RawFileConditionalRequests) {
  const std::string path = home.write("doc.txt", "version one");
  // A fixed mtime makes Last-Modified predictable; before and after lie 60 seconds to either side.
  const std::time_t mtime = 1700000000;
  const utimbuf times{mtime, mtime};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
  const std::string lastModified = formatHttpDate(mtime);
  EXPECT_EQ(lastModified, "Tue, 14 Nov 2023 22:13:20 GMT");
  const std::string before = formatHttpDate(mtime - 60);
  const std::string after = formatHttpDate(mtime + 60);

  struct Case {
    Headers headers;
    int status;
    std::string body;
  };
  // If-Modified-Since at or after mtime gives 304 and before gives 200; all three HTTP date forms
  // parse, and garbage is ignored. If-Unmodified-Since before mtime gives 412. If-Range keeps the
  // range only when it equals Last-Modified.
  const std::vector<Case> cases = {
      {{}, 200, "version one"},
      {{{"If-Modified-Since", lastModified}}, 304, ""},
      {{{"If-Modified-Since", after}}, 304, ""},
      {{{"If-Modified-Since", before}}, 200, "version one"},
      {{{"If-Modified-Since", "Tuesday, 14-Nov-23 22:13:20 GMT"}}, 304, ""},
      {{{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304, ""},
      {{{"If-Modified-Since", "garbage"}}, 200, "version one"},
      {{{"If-Unmodified-Since", before}}, 412, ""},
      {{{"If-Unmodified-Since", lastModified}}, 200, "version one"},
      {{{"Range", "bytes=0-6"}, {"If-Range", lastModified}}, 206, "version"},
      {{{"Range", "bytes=0-6"}, {"If-Range", before}}, 200, "version one"},
      {{{"Range", "bytes=0-6"}, {"If-Range", "\"some-etag\""}}, 200, "version one"},
  };
  for (const auto& c : cases) {
    const auto r = call("GET", rawUrl(path), "", c.headers, false);
    std::string label;
    for (const auto& [k, v] : c.headers) label += k + ": " + v + "; ";
    EXPECT_EQ(r->status, c.status) << label;
    EXPECT_EQ(r->body, c.body) << label;
    if (c.status == 200) {
      EXPECT_EQ(r->get_header_value("Last-Modified"), lastModified);
    }
  }
  // HEAD reports the 11-byte length with an empty body.
  const auto head = call("HEAD", rawUrl(path), "", {}, false);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "11");
  EXPECT_EQ(head->body, "");
}

// --- the front-end ---

TEST_F(LocalServerTest, StaticFilesComeFromTheEmbeddedFrontEnd) {
  // The front-end's index is served at /, and /index.html redirects there keeping its query
  // string.
  const auto index = findEmbeddedFile("ui_dist/index.html");
  ASSERT_TRUE(index);
  const auto root = call("GET", "/", "", {}, false);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->body, *index);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");

  const auto redirect = call("GET", "/index.html?x=1&y=2", "", {}, false);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), "/?x=1&y=2");
  EXPECT_EQ(call("GET", "/index.html", "", {}, false)->get_header_value("Location"), "/");

  EXPECT_EQ(call("GET", "/no/such/file.js", "", {}, false)->status, 404);
  // Climbing out of ui_dist toward the companion's files finds nothing, as only ui_dist entries
  // are in the front-end map.
  EXPECT_EQ(call("GET", "/../cli_bin/viewer.mjs", "", {}, false)->status, 404);

  size_t served = 0;
  for (const auto& file : embeddedFiles()) {
    // Each other front-end file is fetched under its path with ui_dist cut, keeping the leading
    // slash; Content-Type is checked only where the extension has a known type.
    if (file.path.rfind("ui_dist/", 0) != 0 || file.path == "ui_dist/index.html") continue;
    const std::string rel(file.path.substr(std::string_view("ui_dist").size()));
    const auto r = call("GET", rel, "", {{"Accept-Encoding", "identity"}}, false);
    ASSERT_EQ(r->status, 200) << rel;
    EXPECT_EQ(r->body, file.data) << rel;
    const std::string type = mimeTypeForExtension(extensionWithDot(rel));
    if (!type.empty()) {
      EXPECT_EQ(r->get_header_value("Content-Type"), type) << rel;
    }
    ++served;
  }
  // Fails if the front-end held no other file, which would leave the loop checking nothing.
  EXPECT_GT(served, 0u);
}

TEST_F(LocalServerTest, RepliesAreNeverCompressedOnLoopback) {
  // Compressing the front-end's script with brotli took seconds per page load.
  const std::string text = std::string(200000, 'a') + "\n";
  const std::string file = home.write("proj/big.txt", text);
  // Both a front-end page and a 200001-byte raw file come back without Content-Encoding, though
  // gzip, deflate and br are offered.
  for (const std::string& path : {std::string("/"), rawUrl(file)}) {
    const auto r = call("GET", path, "", {{"Accept-Encoding", "gzip, deflate, br"}}, false);
    ASSERT_EQ(r->status, 200) << path;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << path;
  }
}

// A page channel that records what the server hands it.
class FakeChannel : public PageChannel {
 public:
  // Accepts only the literal token these tests send.
  bool acceptsToken(std::string_view token) const override { return token == "bridgetoken"; }
  std::string bootScript() const override { return "window.BOOTED = true;"; }
  void receive(const std::string& name, std::string text) override {
    std::lock_guard lock(mu);
    received.emplace_back(name, std::move(text));
  }
  uint64_t latestScriptId() const override { return 0; }
  // Gives both scripts to a reader that has seen fewer than two, then reports closed, so one event
  // stream ends after a single pass.
  PageScripts scriptsAfter(uint64_t afterId, std::chrono::milliseconds) override {
    PageScripts out;
    if (afterId < 2) out.scripts = {{1, "first();"}, {2, "second(\n1);"}};
    out.closed = afterId >= 2;
    return out;
  }
  // The counters are atomic because they are read from the test thread after server->stop.
  void streamOpened() override { ++opened; }
  void streamClosed() override { ++closed; }

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> received;
  std::atomic<int> opened{0}, closed{0};
};

TEST_F(LocalServerTest, BrowserModeBridgeNeedsTheBridgeToken) {
  // Until a page channel is attached, the bridge routes answer 404.
  EXPECT_EQ(
      call("GET", std::string(kBridgeBootPath) + "?bridge=bridgetoken", "", {}, false)->status,
      404);  // not in browser mode yet
  FakeChannel channel;
  server->attachPageChannel(&channel);

  // Once attached, the page needs the bridge token in its query string, and plain / is refused.
  EXPECT_EQ(call("GET", "/", "", {}, false)->status, 403);
  EXPECT_EQ(call("GET", "/?bridge=wrong", "", {}, false)->status, 403);
  const auto page = call("GET", "/?bridge=bridgetoken", "", {}, false);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  const auto tag =
      page->body.find("<script src=\"/__viewer_bridge/boot.js?bridge=bridgetoken\"></script>");
  ASSERT_NE(tag, std::string::npos);
  EXPECT_LT(tag, page->body.find("<script", tag + 10));  // before every script of the page

  EXPECT_EQ(call("GET", std::string(kBridgeBootPath) + "?bridge=x", "", {}, false)->status, 403);
  const auto boot =
      call("GET", std::string(kBridgeBootPath) + "?bridge=bridgetoken", "", {}, false);
  EXPECT_EQ(boot->body, "window.BOOTED = true;");
  EXPECT_EQ(boot->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  const std::string send = std::string(kBridgeSendPath) + "?name=__viewerNativeSend";
  // Sending takes the token in a header and only by POST; the channel receives the name query
  // parameter and the raw body.
  EXPECT_EQ(call("POST", send, "{\"a\":1}", {{kBridgeTokenHeader, "nope"}}, false)->status, 403);
  EXPECT_EQ(call("GET", send, "", {{kBridgeTokenHeader, "bridgetoken"}}, false)->status, 405);
  EXPECT_EQ(call("POST", send, "{\"a\":1}", {{kBridgeTokenHeader, "bridgetoken"}}, false)->status,
            204);
  {
    std::lock_guard lock(channel.mu);
    ASSERT_EQ(channel.received.size(), 1u);
    EXPECT_EQ(channel.received[0],
              (std::pair<std::string, std::string>{"__viewerNativeSend", "{\"a\":1}"}));
  }

  EXPECT_EQ(call("GET", std::string(kBridgeEventsPath) + "?bridge=x", "", {}, false)->status, 403);
  const auto events = call("GET", std::string(kBridgeEventsPath) + "?bridge=bridgetoken", "",
                           {{"Accept-Encoding", "gzip"}}, false);
  EXPECT_EQ(events->status, 200);
  EXPECT_EQ(events->get_header_value("Content-Type"), "text/event-stream");
  EXPECT_EQ(events->get_header_value("Content-Encoding"), "");
  // The stream opens with a retry hint and tags each script with its id; a newline inside a script
  // splits it into two data lines.
  EXPECT_EQ(events->body,
            "retry: 1000\n\nid: 1\ndata: first();\n\nid: 2\ndata: second(\ndata: 1);\n\n");
  server->stop();  // waits for the stream's connection to end
  EXPECT_EQ(channel.opened.load(), 1);
  EXPECT_EQ(channel.closed.load(), 1);
}

// A channel holding back one large script, as the browser-mode view does.
class HoldingChannel : public FakeChannel {
 public:
  // Only id 7 is held; any other id gives null, which the server answers with 404.
  std::shared_ptr<const std::string> heldScript(uint64_t id) const override {
    return id == 7 ? script : nullptr;
  }
  // 3u << 20 is 3145728 bytes of x before the call, large enough to check that the reply arrives
  // whole.
  std::shared_ptr<const std::string> script =
      std::make_shared<const std::string>(std::string(3u << 20, 'x') + "();");
};

TEST_F(LocalServerTest, HeldScriptsNeedTheBridgeTokenAndComeWhole) {
  const std::string held = std::string(kBridgeHeldPath) + "?id=7";
  const Headers token = {{kBridgeTokenHeader, "bridgetoken"}};
  EXPECT_EQ(call("GET", held, "", token, false)->status, 404);  // not in browser mode yet
  HoldingChannel channel;
  server->attachPageChannel(&channel);

  // The held route needs the header token: no token, a wrong token or a query-string token gets
  // 403, and so does a foreign Origin even with the right token.
  EXPECT_EQ(call("GET", held, "", {}, false)->status, 403);
  EXPECT_EQ(call("GET", held, "", {{kBridgeTokenHeader, "nope"}}, false)->status, 403);
  // The token goes in the header only, as for sending; another origin is refused before it.
  EXPECT_EQ(call("GET", held + "&bridge=bridgetoken", "", {}, false)->status, 403);
  EXPECT_EQ(call("GET", held, "",
                 {{kBridgeTokenHeader, "bridgetoken"}, {"Origin", "http://evil.test"}}, false)
                ->status,
            403);
  // Only GET is allowed; ids that are not held, not numeric or empty give 404.
  EXPECT_EQ(call("POST", held, "", token, false)->status, 405);
  for (const char* id : {"8", "x", ""}) {
    EXPECT_EQ(call("GET", std::string(kBridgeHeldPath) + "?id=" + id, "", token, false)->status,
              404)
        << id;
  }

  // The whole script comes back unchanged, as JavaScript that must not be cached.
  const auto reply = call("GET", held, "", token, false);
  ASSERT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, *channel.script);
  EXPECT_EQ(reply->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace vantle
