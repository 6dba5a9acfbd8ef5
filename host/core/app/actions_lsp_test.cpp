// Language servers through the bridge: the scripted server for order and lifecycle, and real
// servers (clangd from the system, typescript-language-server and Pyright installed by npm into
// the test's own cache) for whole round trips.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/app/action_table.h"
#include "core/lsp/native_lsp_manager.h"
#include "core/lsp/server_links.h"
#include "core/lsp/tool_environment.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Builds a real NativeLSPManager wired to the app's event callbacks; a subclass that sets
// resolveOverride before calling this SetUp redirects every launch.
class LspBridgeTest : public testing::BridgeAppTest {
 protected:
  void SetUp() override {
    BridgeAppTest::SetUp();
    NativeLSPManager::Platform platform;
    platform.launchers = platformLspLaunchers();
    platform.tools = platformLspInstallTools();
    // Stays empty unless a subclass assigned it first, as ScriptedBridgeTest does before calling
    // this SetUp.
    if (resolveOverride) platform.resolve = resolveOverride;
    manager = std::make_unique<NativeLSPManager>(lspEventCallbacks(app), std::move(platform));
    app.lspManager = manager.get();
  }
  void TearDown() override {
    // The pointer is cleared before the manager is destroyed, so nothing reaches the manager
    // through app while it shuts down.
    app.lspManager = nullptr;
    manager.reset();
  }

  json ensure(const std::string& key, const std::string& root) {
    return request("lspEnsureSession", {{"rootPath", root}, {"serverKey", key}});
  }

  void send(const std::string& sessionId, const json& message) {
    // Sent like a real page message but without an id, so no reply comes; the LSP message travels
    // as a JSON string because the action reads a string field.
    app.receiveFromPage(json{{"action", "lspSend"},
                             {"params", {{"sessionId", sessionId}, {"message", message.dump()}}}}
                            .dump());
  }

  /// Messages from one session so far, parsed, in order.
  std::vector<json> messagesOf(const std::string& sessionId) {
    std::vector<json> out;
    // Rebuilt from all lspMessage events on each call, so callers get the full history every time.
    for (const json& e : events("lspMessage")) {
      if (e["sessionId"] == sessionId) out.push_back(json::parse(e["message"].get<std::string>()));
    }
    return out;
  }

  bool sessionClosed(const std::string& sessionId) {
    const auto all = events("lspSessionClosed");
    return std::any_of(all.begin(), all.end(),
                       [&](const json& e) { return e["sessionId"] == sessionId; });
  }

  /// Waits for the server's answer to request id, answering the server's own requests meanwhile
  /// as a minimal client would. Nothing once the session has closed or the round trip's time is up.
  json awaitResponse(const std::string& sessionId, int id) {
    // seen carries across polls, so each server request is answered once even though messagesOf
    // returns the whole list again.
    size_t seen = 0;
    while (std::chrono::steady_clock::now() < roundTripEnd && !sessionClosed(sessionId)) {
      const std::vector<json> all = messagesOf(sessionId);
      for (; seen < all.size(); ++seen) {
        const json& m = all[seen];
        // A message with both method and id is a request from the server; it gets a null result,
        // except workspace/configuration, which gets one empty object per item, three items giving
        // [{}, {}, {}].
        if (m.contains("method") && m.contains("id")) {
          json result = nullptr;
          if (m["method"] == "workspace/configuration") {
            result = json::array();
            for (size_t i = 0; i < m["params"].value("items", json::array()).size(); ++i) {
              result.push_back(json::object());
            }
          }
          send(sessionId, {{"jsonrpc", "2.0"}, {"id", m["id"]}, {"result", result}});
        } else if (m.value("id", json()) == id && !m.contains("method")) {
          return m;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
    // Null on time-out or close, so contains("result") on it is false and the caller's EXPECT
    // fails.
    return nullptr;
  }

  /// initialize, open, hover, shutdown: returns the hover's text.
  std::string roundTrip(const std::string& key, const std::string& root, const std::string& file,
                        const std::string& languageId, const std::string& text, int line,
                        int character) {
    const json ensured = ensure(key, root);
    EXPECT_EQ(ensured["ok"], true);
    EXPECT_EQ(ensured["data"]["available"], true) << key;
    const std::string id = ensured["data"]["sessionId"];
    // Without a usable session nothing further is tried; the EXPECTs above already recorded the
    // failure.
    if (id.empty() || ensured["data"]["available"] != true) return {};
    // Generous for a first start under sanitizers on a busy machine, far below the test's limit.
    roundTripEnd = std::chrono::steady_clock::now() + 3min;
    const std::string rootUri = "file://" + root;
    send(id, {{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"processId", ::getpid()},
                {"rootUri", rootUri},
                {"workspaceFolders", {{{"uri", rootUri}, {"name", "p"}}}},
                {"capabilities",
                 {{"textDocument", {{"hover", {{"contentFormat", {"plaintext", "markdown"}}}}}},
                  {"workspace", {{"configuration", true}, {"workspaceFolders", true}}}}}}}});
    // Request ids stay apart: 1 for initialize, 2 for shutdown, 10 and up for hovers.
    const json init = awaitResponse(id, 1);
    EXPECT_TRUE(init.contains("result")) << init.dump();
    EXPECT_TRUE(init["result"]["capabilities"].contains("hoverProvider")) << init.dump();
    // The LSP protocol requires the initialized notification after the initialize response and
    // before other requests.
    send(id, {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    const std::string uri = "file://" + root + "/" + file;
    send(id, {{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params",
               {{"textDocument",
                 {{"uri", uri}, {"languageId", languageId}, {"version", 1}, {"text", text}}}}}});
    std::string hoverText;
    // Servers may answer an early hover with nothing while they index: ask again a few times.
    for (int attempt = 0;
         hoverText.empty() && std::chrono::steady_clock::now() < roundTripEnd && !sessionClosed(id);
         ++attempt) {
      // A new id per attempt keeps a late answer to an earlier hover from being taken for this
      // one.
      const int hoverId = 10 + attempt;
      send(id, {{"jsonrpc", "2.0"},
                {"id", hoverId},
                {"method", "textDocument/hover"},
                {"params",
                 {{"textDocument", {{"uri", uri}}},
                  {"position", {{"line", line}, {"character", character}}}}}});
      const json hover = awaitResponse(id, hoverId);
      // contents may be a MarkupContent object with a value or a plain string; any other shape
      // leaves the text empty and the loop asks again.
      const json& contents = hover["result"].is_object() ? hover["result"]["contents"] : json();
      if (contents.is_object()) hoverText = contents.value("value", "");
      if (contents.is_string()) hoverText = contents.get<std::string>();
      if (hoverText.empty()) std::this_thread::sleep_for(500ms);
    }
    // Shutdown gets a fresh 30 seconds however long the hover attempts took.
    roundTripEnd = std::chrono::steady_clock::now() + 30s;
    send(id, {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    EXPECT_TRUE(awaitResponse(id, 2).contains("result")) << key;
    send(id, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    // The server ends by itself after "exit": the page hears that the session closed.
    const auto closed = waitForEvents("lspSessionClosed", 1, 30s);
    EXPECT_EQ(closed.size(), 1u);
    if (!closed.empty()) {
      EXPECT_EQ(closed[0]["sessionId"], id);
    }
    return hoverText;
  }

  testing::TempDir project;
  std::chrono::steady_clock::time_point roundTripEnd;
  // The fixture's home is a fresh folder; npm still reuses the user's download cache.
  testing::ScopedEnv npmCache{"npm_config_cache", [] {
                                // Without a passwd entry for this user the cache falls back to
                                // /tmp/.npm.
                                const passwd* pw = ::getpwuid(::getuid());
                                return std::string(pw ? pw->pw_dir : "/tmp") + "/.npm";
                              }()};
  std::unique_ptr<NativeLSPManager> manager;
  // When set, replaces the platform's resolve step for every session.
  std::function<LspLaunchCommand(const std::string&, const std::string&, const LspInstallTools&)>
      resolveOverride;
};

// A non-string serverKey (3) is expected to be treated as missing, an unknown key yields an
// unavailable session, and no case starts a session.
TEST_F(LspBridgeTest, EnsureWithMissingParamsStartsNothing) {
  const json none = {{"ok", true}, {"data", {{"sessionId", ""}, {"available", false}}}};
  EXPECT_EQ(ensure("", project.path()), none);
  EXPECT_EQ(ensure("go", ""), none);
  EXPECT_EQ(request("lspEnsureSession", {{"rootPath", project.path()}, {"serverKey", 3}}), none);
  EXPECT_EQ(ensure("cobol", project.path())["data"]["available"], false);
  EXPECT_TRUE(manager->sessionIds().empty());
}

TEST_F(LspBridgeTest, SendToAnUnknownSessionReportsItClosed) {
  // An unknown session id comes back as one close event carrying only the id.
  send("go_0000000000", {{"x", 1}});
  const std::vector<json> closed = {json{{"sessionId", "go_0000000000"}}};
  EXPECT_EQ(waitForEvents("lspSessionClosed", 1), closed);
  // Empty parameters: dropped by the dispatcher, no event.
  app.receiveFromPage(R"({"action":"lspSend","params":{"sessionId":"go_1","message":""}})");
  app.receiveFromPage(R"({"action":"lspSend","params":{"sessionId":"","message":"{}"}})");
  settle();
  EXPECT_EQ(events("lspSessionClosed").size(), 1u);
}

class ScriptedBridgeTest : public LspBridgeTest {
 protected:
  void SetUp() override {
    // Every server key launches node with the scripted server, so these tests need no real
    // language server.
    resolveOverride = [](const std::string&, const std::string&, const LspInstallTools&) {
      return LspLaunchCommand{findWinExecutable("node", "/usr/bin:/usr/local/bin"),
                              VANTLE_FAKE_LSP_SERVER};
    };
    LspBridgeTest::SetUp();
  }
};

TEST_F(ScriptedBridgeTest, ThousandMessagesArriveInOrder) {
  // Ten onboarding requests and four malformed messages are mixed in; each lspSend must still
  // reach the server in send order.
  const std::string id = ensure("go", project.path())["data"]["sessionId"];
  ASSERT_FALSE(id.empty());
  // Interleaved with other page messages, as a busy page sends them.
  for (int i = 0; i < 1000; ++i) {
    send(id, {{"seq", i}});
    if (i % 100 == 0) app.receiveFromPage(R"({"id":"x","action":"getMcpOnboardingInfo"})");
    if (i % 250 == 0) app.receiveFromPage("not json");
  }
  const auto end = std::chrono::steady_clock::now() + 60s;
  std::vector<json> got;
  while (got.size() < 1000 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    got = messagesOf(id);
  }
  ASSERT_EQ(got.size(), 1000u);
  // The scripted server echoes each message under "echo"; seq must match its index, and the ASSERT
  // stops at the first gap.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i]["echo"]["seq"], i) << "at " << i;
}

TEST_F(ScriptedBridgeTest, EventsCarryWhatThePageNeeds) {
  const std::string id = ensure("go", project.path())["data"]["sessionId"];
  // The scripted "crash" method ends the server with the given stderr; the close event carries it
  // as detail with the trailing newline gone.
  send(id, {{"method", "crash"}, {"params", {{"stderr", "fatal: no workspace\n"}}}});
  const auto closed = waitForEvents("lspSessionClosed", 1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], (json{{"sessionId", id}, {"detail", "fatal: no workspace"}}));
}

TEST_F(LspBridgeTest, ClangdRoundTrip) {
  if (findWinExecutable("clangd", enrichedLspEnv().searchPath).empty()) {
    GTEST_SKIP() << "clangd is not installed";
  }
  const std::string text =
      "int add(int a, int b) { return a + b; }\nint main() { return add(1, 2); }\n";
  project.write("main.cpp", text);
  const std::string hover = roundTrip("cpp", project.path(), "main.cpp", "cpp", text, 1, 21);
  EXPECT_NE(hover.find("add"), std::string::npos) << hover;
}

TEST_F(LspBridgeTest, TypeScriptServerInstalledByNpmRoundTrip) {
  if (findWinExecutable("npm", enrichedLspEnv().searchPath).empty()) GTEST_SKIP() << "no npm";
  const std::string text =
      "export function greet(name: string): string {\n  return name;\n}\ngreet(\"x\");\n";
  project.write("index.ts", text);
  const std::string hover =
      roundTrip("typescript", project.path(), "index.ts", "typescript", text, 3, 1);
  EXPECT_NE(hover.find("greet"), std::string::npos) << hover;
  // Exactly two status events are expected, installing and then ready with an empty detail.
  EXPECT_EQ(
      events("lspStatus"),
      (std::vector<json>{{{"serverKey", "typescript"},
                          {"status", "installing"},
                          {"detail", "正在准备 TypeScript 语言服务…"}},
                         {{"serverKey", "typescript"}, {"status", "ready"}, {"detail", ""}}}));
}

TEST_F(LspBridgeTest, PyrightInstalledByNpmRoundTrip) {
  if (findWinExecutable("npm", enrichedLspEnv().searchPath).empty()) GTEST_SKIP() << "no npm";
  const std::string text = "def greet(name: str) -> str:\n    return name\n\ngreet(\"x\")\n";
  project.write("main.py", text);
  const std::string hover = roundTrip("python", project.path(), "main.py", "python", text, 3, 1);
  EXPECT_NE(hover.find("greet"), std::string::npos) << hover;
  // Only the count of status events is checked for Pyright.
  EXPECT_EQ(events("lspStatus").size(), 2u);
}

}  // namespace
}  // namespace vantle
