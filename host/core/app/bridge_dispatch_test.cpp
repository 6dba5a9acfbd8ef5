/*
 * Tests how ViewerWinApp turns page messages into work and replies. The tests cover the exact
 * reply and event script text, the escaping of ids, and the silent drop of malformed, unknown or
 * out-of-range messages. They also cover error replies for text that is not JSON, null id and
 * params, and a burst of requests through receiveFromPage. The rest check dialogs on the UI
 * thread, shared page preferences, window actions and handlers that throw. FakeDialogs records
 * what it was asked and on which thread. send() pairs handleBridgeMessage with settle() so every
 * check sees finished work.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/app/action_table.h"
#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

using testing::RecordingWebView;

// Dialog stub that records the locale, the file name and whether it ran on the UI thread, then
// returns folder or choice.
class FakeDialogs : public Dialogs {
 public:
  std::string folder;
  std::string choice = "cancel";
  std::string seenLocale, seenFileName;
  bool onUi = false;
  // Set in SetUp; both dialog methods read it to ask which thread they run on.
  RecordingWebView* view = nullptr;
  std::string pickFolder(const std::string& locale) override {
    seenLocale = locale;
    onUi = view->onUiThread();
    return folder;
  }
  std::string confirmDiscardOrSave(const std::string& fileName,
                                   const std::string& locale) override {
    seenFileName = fileName;
    seenLocale = locale;
    onUi = view->onUiThread();
    return choice;
  }
};

class BridgeTest : public testing::BridgeAppTest {
 protected:
  void SetUp() override {
    BridgeAppTest::SetUp();
    dialogs.view = &view;
    app.dialogs = &dialogs;
  }
  // Sends a message and waits until every task and UI closure it caused has finished.
  void send(const std::string& raw) {
    app.handleBridgeMessage(raw);
    settle();
  }

  FakeDialogs dialogs;
};

TEST_F(BridgeTest, ReplyScriptTextWithEscapedId) {
  // escapeId doubles each backslash and escapes each single quote, e.g. req'1 becomes req\'1;
  // plain ids pass through unchanged.
  const std::pair<const char*, const char*> ids[] = {
      {R"(req_1_5)", "req_1_5"},
      {R"(req'1)", R"(req\'1)"},
      {R"(a\\b)", R"(a\\b)"},  // JSON "a\\b" is a single backslash, doubled in the script
  };
  for (const auto& [jsonId, scriptId] : ids) {
    // Each id is parsed as a JSON string literal, so the "a\\b" entry yields a single backslash
    // before escaping.
    app.sendCallback(nlohmann::json::parse(std::string("\"") + jsonId + "\"").get<std::string>(),
                     true, nullptr);
    view.drain();
    EXPECT_EQ(view.scripts().back(),
              std::string("window.__nativeCallback && window.__nativeCallback('") + scriptId +
                  "', true, ({\"data\":null}).data);");
  }
  app.sendCallback("x", false, {{"error", "a</b>\u2028"}});
  view.drain();
  EXPECT_EQ(
      view.scripts().back(),
      R"(window.__nativeCallback && window.__nativeCallback('x', false, ({"data":{"error":"a\u003c/b\u003e\u2028"}}).data);)");
}

TEST_F(BridgeTest, EventScriptAndNoWebView) {
  // Events use the same guarded call shape as replies, but with the event name and payload as the
  // two arguments.
  app.emitEvent("fsChanged", {{"changedFiles", nullptr}});
  view.drain();
  EXPECT_EQ(
      view.scripts().back(),
      R"(window.__onNativeEvent && window.__onNativeEvent('fsChanged', {"changedFiles":null});)");

  // With no web view, sendCallback and emitEvent return at once, yet getInitialState still runs
  // and marks the page ready without any settling.
  ViewerWinApp early;  // before the window exists everything is discarded
  early.sendCallback("id", true, nullptr);
  early.emitEvent("fsChanged", nlohmann::json::object());
  early.handleBridgeMessage(R"({"id":"r1","action":"getInitialState"})");
  EXPECT_TRUE(early.isWebReady);
}

TEST_F(BridgeTest, MalformedAndUnknownMessagesAreDroppedSilently) {
  // Each entry fails a different gate in handleBridgeMessageAt: not an object, a non-string id or
  // action, a missing or empty action, or non-object params. Others fail on length outside 7 to 25
  // bytes, a case-sensitive name not in the table, or params the entry's check rejects. Two are
  // in-range names that produce nothing.
  const char* drops[] = {
      "not json",
      "[]",
      R"({"id":5,"action":"getInitialState"})",
      R"({"id":"a","action":7})",
      R"({"id":"a"})",
      R"({"id":"a","action":""})",
      R"({"id":"a","action":"getInitialState","params":[]})",
      R"({"id":"a","action":"getInitialState","params":"x"})",
      R"({"id":"a","action":"abcdef"})",                      // 6 bytes
      R"({"id":"a","action":"abcdefghijklmnopqrstuvwxyz"})",  // 26 bytes
      R"({"id":"a","action":"startWindowDrag"})",
      R"({"id":"a","action":"showContextMenu"})",
      R"({"id":"a","action":"GetInitialState"})",
      R"({"id":"a","action":"openExternal","params":{"url":""}})",
      R"({"id":"a","action":"revealInFinder","params":{"path":5}})",
      R"({"id":"a","action":"setAppLanguage","params":{"setting":1}})",
  };
  for (const char* raw : drops) send(raw);
  // No script and no ready flag prove that getInitialState, present in several entries, never ran.
  EXPECT_TRUE(view.scripts().empty());
  EXPECT_FALSE(app.isWebReady);
}

// Text that is not JSON but names its request before the fault is answered, so the page stops
// waiting; nothing runs.
TEST_F(BridgeTest, BrokenJsonWithAnIdIsAnsweredWithAnError) {
  // Truncated JSON fails to parse, but the leading "id" field is still recovered, so request "a"
  // gets a failed reply.
  send("{\"id\":\"a\",\"action\":\"getInitialState\"");  // truncated
  // The \xff byte is ill-formed UTF-8, so the whole text counts as not JSON and saveFile never
  // runs.
  send("{\"id\":\"b\",\"action\":\"saveFile\",\"params\":{\"content\":\"\xff\"}}");
  ASSERT_EQ(view.scripts().size(), 2u);
  EXPECT_NE(view.scripts()[0].find("'a', false"), std::string::npos);
  EXPECT_NE(view.scripts()[1].find("'b', false"), std::string::npos);
  EXPECT_NE(view.scripts()[1].find("not valid JSON"), std::string::npos);
  // Neither request reached its handler.
  EXPECT_FALSE(app.isWebReady);
}

TEST_F(BridgeTest, NullParamsAndNullIdBehaveAsEmpty) {
  // Null params become an empty object, so openPath runs and fails with the English empty-path
  // message.
  send(R"({"id":"r1","action":"openPath","params":null})");
  ASSERT_EQ(view.scripts().size(), 1u);
  EXPECT_NE(view.scripts()[0].find("'r1', false"), std::string::npos);
  EXPECT_NE(view.scripts()[0].find("Path cannot be empty"), std::string::npos);

  // A null id becomes empty, so the action runs without any reply; the unknown "extra" field is
  // ignored.
  send(R"({"id":null,"action":"getInitialState","extra":1})");
  EXPECT_EQ(view.scripts().size(), 1u);  // no reply for fire-and-forget
  EXPECT_TRUE(app.isWebReady);
}

TEST_F(BridgeTest, BurstOfRequestsIsFullyAnswered) {
  // Through the page's entry point: every message on a task of its own.
  constexpr int kRequests = 1000;
  // Each message takes an arrival ticket and is handled on a task of its own, so replies can come
  // in any order. Each blank path fails quickly.
  for (int i = 0; i < kRequests; ++i) {
    app.receiveFromPage(R"({"id":"req_)" + std::to_string(i) +
                        R"(_1","action":"openPath","params":{"path":"  "}})");
  }
  ASSERT_TRUE(view.waitForScripts(kRequests));
  settle();
  std::set<std::string> answered;
  for (const auto& s : view.scripts()) {
    // The id sits between "('" and the next quote; these ids hold no quote, so the cut is exact.
    const auto start = s.find("('") + 2;
    answered.insert(s.substr(start, s.find('\'', start) - start));
  }
  EXPECT_EQ(answered.size(), static_cast<size_t>(kRequests));
}

TEST_F(BridgeTest, DialogsRunOnUiThreadInResolvedLanguage) {
  // The language file decides the locale the dialog receives.
  home.write("data/Viewer/ui_lang.txt", "es");
  dialogs.choice = "discard";
  send(R"({"id":"c1","action":"confirmDiscardOrSave","params":{"fileName":"a.txt"}})");
  // The request came from the test thread, yet the dialog ran on the UI thread.
  EXPECT_TRUE(dialogs.onUi);
  EXPECT_EQ(dialogs.seenLocale, "es");
  EXPECT_EQ(dialogs.seenFileName, "a.txt");
  EXPECT_EQ(
      view.scripts().back(),
      R"(window.__nativeCallback && window.__nativeCallback('c1', true, ({"data":{"choice":"discard"}}).data);)");
}

TEST_F(BridgeTest, PagePreferencesPersistAcrossWindows) {
  // Before anything is saved, the preferences are an empty object.
  EXPECT_EQ(request("getPagePreferences"),
            (nlohmann::json{{"ok", true}, {"data", {{"preferences", nlohmann::json::object()}}}}));
  EXPECT_EQ(request("setPagePreferences", {{"values", {{"lang", "de"}, {"width", "300"}}}}),
            (nlohmann::json{{"ok", true}, {"data", nullptr}}));
  // A null value removes its key, which leaves only "lang".
  EXPECT_EQ(request("setPagePreferences", {{"values", {{"width", nullptr}}}}),
            (nlohmann::json{{"ok", true}, {"data", nullptr}}));
  // Without an object of values nothing happens at all.
  EXPECT_EQ(request("setPagePreferences", {{"values", "lang=fr"}}), "no reply");
  // Another window of the same user reads the same file.
  testing::RecordingWebView otherView;
  // A second app with its own view but the same data folder, so it reads what the first one saved.
  ViewerWinApp other;
  other.wv = &otherView;
  other.handleBridgeMessage(R"({"id":"o1","action":"getPagePreferences"})");
  settle();
  otherView.drain();
  ASSERT_FALSE(otherView.scripts().empty());
  EXPECT_NE(otherView.scripts().back().find(R"({"preferences":{"lang":"de"}})"), std::string::npos);
}

TEST_F(BridgeTest, WindowActionsRunOnUi) {
  // None of these four messages yields a reply script, even those that carry an id.
  send(R"({"id":"","action":"zoomWindow"})");
  send(R"({"id":"","action":"minimizeWindow"})");
  send(R"({"id":"x","action":"closeWindow"})");
  send(R"({"id":"y","action":"setDocumentEdited","params":{"edited":true}})");
  const auto actions = view.actions();
  // Taking the last three actions shows that setDocumentEdited, sent last, added no window action
  // of its own.
  EXPECT_EQ(std::vector<std::string>(actions.end() - 3, actions.end()),
            (std::vector<std::string>{"toggleZoom", "minimize", "close"}));
  EXPECT_TRUE(view.scripts().empty());
}

TEST_F(BridgeTest, AHandlerThatThrowsStillAnswersInTheWindowsLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Operation failed"}, {"de", "Vorgang fehlgeschlagen"}, {"ja", "操作に失敗しました"}};
  ActionEntry throwing;
  // runBridgeAction catches every exception and answers with operationFailed in the locale
  // resolved at that moment.
  throwing.run = [](ViewerWinApp&, const BridgeRequest&) { throw std::runtime_error("boom"); };
  for (const auto& [language, text] : cases) {
    home.write("data/Viewer/ui_lang.txt", language);
    const size_t before = view.scripts().size();
    // Called directly, so no table lookup or check stands between the request and the handler.
    runBridgeAction(throwing, app, {"t1", "throwingAction", nlohmann::json::object()});
    view.drain();
    const auto scripts = view.scripts();
    ASSERT_EQ(scripts.size(), before + 1) << language;
    EXPECT_EQ(scripts.back(),
              std::string("window.__nativeCallback && window.__nativeCallback('t1', false, "
                          "({\"data\":{\"error\":\"") +
                  text + "\"}}).data);")
        << language;
  }
  // Without an id nothing is answered, and nothing escapes.
  const size_t before = view.scripts().size();
  // An empty id makes sendCallback return without a script, and the exception is still swallowed.
  runBridgeAction(throwing, app, {"", "throwingAction", nlohmann::json::object()});
  view.drain();
  EXPECT_EQ(view.scripts().size(), before);
}

}  // namespace
}  // namespace vantle
