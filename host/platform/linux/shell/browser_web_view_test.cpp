/*
 * Exercises a web view that has no native window. It hands out a page address carrying a
 * 32-character bridge token and builds a boot script from start scripts, the constructor's shim
 * and one bridge install per bound name. Page calls go to the UI loop's thread in arrival order,
 * or run on the arriving thread for functions bound for any thread. Evaluated scripts are numbered
 * for a stream to poll with scriptsAfter, and large ones are held for a separate fetch. DialogPage
 * plays the page for BrowserDialogs: it reads the dialog script off the stream and answers through
 * kDialogReplyFunction with the id it parses from that script.
 */
#include "platform/linux/shell/browser_web_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux/shell/browser_dialogs.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Runs the view's UI loop on a thread of its own for the test's duration.
class UiLoop {
 public:
  // view_ is declared before thread_, so it is bound before the new thread's lambda can read it;
  // swapping the two fields would let run() see an unset reference.
  explicit UiLoop(BrowserWebView& view) : view_(view), thread_([this] { view_.run(); }) {}
  ~UiLoop() {
    // close() comes before join() so that run() can return; joining first would wait on a loop
    // that is still running.
    view_.close();
    thread_.join();
  }

 private:
  BrowserWebView& view_;
  std::thread thread_;
};

TEST(BrowserWebView, HasNoWindowAndAnUnguessableToken) {
  // b exists only to supply a second token, which a must refuse.
  BrowserWebView a("function installViewerBridge() {}"), b("");
  // A zero handle means no native window backs the view.
  EXPECT_EQ(a.windowHandle(), 0u);
  EXPECT_EQ(a.bridgeToken().size(), 32u);
  EXPECT_NE(a.bridgeToken(), b.bridgeToken());
  EXPECT_TRUE(a.acceptsToken(a.bridgeToken()));
  EXPECT_FALSE(a.acceptsToken(b.bridgeToken()));
  EXPECT_FALSE(a.acceptsToken(""));
  a.navigate("http://127.0.0.1:5/index.html");
  // navigate keeps the given address and appends "?bridge=" and the view's own token, so only the
  // page this view served can present it.
  EXPECT_EQ(a.pageUrl(), "http://127.0.0.1:5/index.html?bridge=" + a.bridgeToken());
}

// The boot script must run the init scripts first, then the shim that defines installViewerBridge,
// and only then call it for each bound name.
TEST(BrowserWebView, BootScriptHoldsStartScriptsThenTheBridge) {
  BrowserWebView view("function installViewerBridge(name, transport) {}");
  view.init("window.A = 1;");
  view.bind("__viewerNativeSend", [](std::string) {});
  view.setTitle("app \u2014 Vantle");
  const std::string boot = view.bootScript();
  const auto start = boot.find("window.A = 1;");
  const auto shim = boot.find("function installViewerBridge");
  const auto install = boot.find("installViewerBridge(\"__viewerNativeSend\", {");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(install, std::string::npos);
  EXPECT_LT(start, shim);
  EXPECT_LT(shim, install);
  // The token is embedded as a JSON "token" field of the transport object passed to
  // installViewerBridge.
  EXPECT_NE(boot.find("\"token\":\"" + view.bridgeToken() + "\""), std::string::npos);
  // setTitle's text reaches the page as a quoted JavaScript string with the non-ASCII dash kept as
  // is.
  EXPECT_NE(boot.find("document.title = \"app \u2014 Vantle\""), std::string::npos);
}

// got and uiThread are written only on the UI thread and read only after join, so they need no
// lock.
TEST(BrowserWebView, CallsFromThePageRunOnTheUiThreadInOrder) {
  BrowserWebView view("");
  std::vector<std::string> got;
  std::thread::id uiThread;
  view.bind("f", [&](std::string text) {
    uiThread = std::this_thread::get_id();
    got.push_back(text);
  });
  std::thread ui([&] { view.run(); });
  // The id is taken before join, because a joined std::thread reports a default id.
  const auto uiId = ui.get_id();
  for (int i = 0; i < 20; ++i) view.receive("f", std::to_string(i));
  // A name with no binding is dropped without calling any handler.
  view.receive("unbound", "ignored");
  std::promise<void> done;
  // This task is queued after the twenty calls; once it runs, all earlier calls have run, provided
  // the queue is first in, first out.
  view.dispatch([&] { done.set_value(); });
  done.get_future().wait();
  view.close();
  ui.join();
  ASSERT_EQ(got.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i], std::to_string(i));
  EXPECT_EQ(uiThread, uiId);
}

// bindAnyThread runs the handler inside receive on the caller's thread, so no UI loop is needed
// and the order is the sender's order.
TEST(BrowserWebView, CallsOfAFunctionBoundForAnyThreadRunWhereTheyArriveInOrder) {
  BrowserWebView view("");
  std::vector<std::string> got;
  std::vector<std::thread::id> threads;
  view.bindAnyThread("f", [&](std::string text) {
    threads.push_back(std::this_thread::get_id());
    got.push_back(text);
  });
  // No UI loop runs: the calls need none.
  std::thread server([&] {
    for (int i = 0; i < 20; ++i) view.receive("f", std::to_string(i));
  });
  // Taken before join for the same reason as above: after join get_id returns a default id.
  const auto serverId = server.get_id();
  server.join();
  ASSERT_EQ(got.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i], std::to_string(i));
    EXPECT_EQ(threads[i], serverId);
  }
  // A function bound for any thread is still installed into the page like any other binding.
  EXPECT_NE(view.bootScript().find("installViewerBridge(\"f\""), std::string::npos);

  view.close();
  // After close, calls are dropped, so got keeps its twenty entries.
  view.receive("f", "after close");
  EXPECT_EQ(got.size(), 20u);
}

// Ids start at 1 and increase by one per eval. scriptsAfter(n, wait) returns every kept script
// with an id above n, waiting up to wait for one to appear.
TEST(BrowserWebView, ScriptsAreNumberedAndKeptForReconnectingStreams) {
  BrowserWebView view("");
  EXPECT_EQ(view.latestScriptId(), 0u);
  view.eval("one();");
  view.eval("two();");
  const auto all = view.scriptsAfter(0, 0ms);
  ASSERT_EQ(all.scripts.size(), 2u);
  EXPECT_EQ(all.scripts[0], (std::pair<uint64_t, std::string>{1, "one();"}));
  // After id 1 only script 2 is left.
  EXPECT_EQ(view.scriptsAfter(1, 0ms).scripts.size(), 1u);
  // Nothing is newer than 2, so the call returns empty once its 10 ms have passed.
  EXPECT_TRUE(view.scriptsAfter(2, 10ms).scripts.empty());

  // A waiting stream wakes for a new script.
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    view.eval("three();");
  });
  // The wait allows 10 s, but the eval from the other thread, about 20 ms later, ends it early
  // with id 3.
  const auto woke = view.scriptsAfter(2, 10s);
  later.join();
  ASSERT_EQ(woke.scripts.size(), 1u);
  EXPECT_EQ(woke.scripts[0].second, "three();");

  // Older entries are dropped once a count limit is passed, but the newest is always among those
  // kept.
  for (int i = 0; i < 3000; ++i) view.eval("x();");
  const auto kept = view.scriptsAfter(0, 0ms).scripts;
  EXPECT_LT(kept.size(), 3000u);
  EXPECT_EQ(kept.back().first, view.latestScriptId());

  // Large replies (a big file read sixty times) are weighed, not only counted.
  const std::string big(5u << 20, 'x');
  // Sixty 5 MiB scripts make 300 MiB, while at most 40 MiB may be kept, so no more than eight of
  // them can stay.
  for (int i = 0; i < 60; ++i) view.eval(big);
  size_t keptBytes = 0;
  for (const auto& entry : view.scriptsAfter(0, 0ms).scripts) keptBytes += entry.second.size();
  EXPECT_LE(keptBytes, 40u << 20);
  EXPECT_EQ(view.scriptsAfter(view.latestScriptId() - 1, 0ms).scripts.size(), 1u);
  const std::string huge(40u << 20, 'y');
  view.eval(huge);  // larger than the whole bound: still delivered
  // Even at the full 40 MiB bound, the newest script is still returned on its own.
  ASSERT_EQ(view.scriptsAfter(view.latestScriptId() - 1, 0ms).scripts.size(), 1u);

  view.close();
  // Once the view is closed, a waiting call reports closed rather than scripts.
  EXPECT_TRUE(view.scriptsAfter(view.latestScriptId(), 10s).closed);
}

// The large script is "reply(" plus 1 MiB of digits plus ");", that is 1,048,584 bytes, enough to
// be held.
TEST(BrowserWebView, LargeScriptsAreHeldForTheirOwnFetch) {
  BrowserWebView view("");
  const std::string large = "reply(" + std::string(1u << 20, '1') + ");";
  view.eval("before();");
  view.eval(large);
  view.eval("after();");
  // The stream carries a notice in the large script's place, in order, and the script itself
  // is kept under its number.
  const auto sent = view.scriptsAfter(0, 0ms).scripts;
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].second, "before();");
  EXPECT_EQ(sent[1], (std::pair<uint64_t, std::string>{2, "/*held:2*/"}));
  EXPECT_EQ(sent[2].second, "after();");
  ASSERT_NE(view.heldScript(2), nullptr);
  EXPECT_EQ(*view.heldScript(2), large);
  EXPECT_EQ(view.heldScript(1), nullptr);  // small ones travel on the stream only
  // Id 4 does not exist yet, since the latest is 3.
  EXPECT_EQ(view.heldScript(4), nullptr);

  // Held scripts count towards the kept bytes like any other, and go with them.
  for (int i = 0; i < 40; ++i) view.eval(large);
  EXPECT_EQ(view.heldScript(2), nullptr);
  EXPECT_EQ(*view.heldScript(view.latestScriptId()), large);
}

// No stream was opened on this view, so both dialogs answer at once with the cancel value instead
// of waiting for a page.
TEST(BrowserDialogs, WithoutAPageTheyAnswerCancel) {
  BrowserWebView view("");
  BrowserDialogs dialogs(view);
  EXPECT_EQ(dialogs.pickFolder("en"), "");
  EXPECT_EQ(dialogs.confirmDiscardOrSave("a.txt", "en"), "cancel");
}

// The page answers through the reply function, as the shim does.
class DialogPage {
 public:
  // streamOpened runs before the thread starts, so that the dialog called next finds a page to
  // ask.
  DialogPage(BrowserWebView& view, std::string value, std::string* seen)
      : view_(view), value_(std::move(value)) {
    view_.streamOpened();
    thread_ = std::thread([this, seen] {
      const auto got = view_.scriptsAfter(0, 10s);  // a fresh view: the dialog is its only script
      if (got.scripts.empty()) return;
      const std::string& script = got.scripts.back().second;
      *seen = script;
      // The dialog id is the text between the last ", " and the last ");". For example, a script
      // ending in ", 7);" yields "7", which is sent back as the number 7.
      const auto open = script.rfind(", ") + 2;
      const std::string id = script.substr(open, script.rfind(");") - open);
      view_.receive(kDialogReplyFunction,
                    nlohmann::json{{"id", std::stoull(id)}, {"value", value_}}.dump());
    });
  }
  // join comes before streamClosed, so the reply has been received before the view learns the page
  // is gone.
  ~DialogPage() {
    thread_.join();
    view_.streamClosed();
  }

 private:
  BrowserWebView& view_;
  std::string value_;
  std::thread thread_;
};

// A file, a missing path and an empty answer all give ""; a folder given with a trailing slash, as
// a relative name, or with dot segments comes back as the same absolute folder.
TEST(BrowserDialogs, ThePagePicksAFolder) {
  TempDir t;
  const std::string folder = t.mkdir("proj");
  t.write("file.txt", "x");
  struct Case {
    std::string answer;
    std::string chosen;
  };
  // A typed relative path is taken from the working folder and answered absolute: a relative
  // root would have no store.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  for (const auto& c : std::vector<Case>{{folder + "/", folder},
                                         {t / "file.txt", ""},
                                         {t / "missing", ""},
                                         {"", ""},
                                         {"proj", folder},
                                         {"./proj/../proj/", folder}}) {
    BrowserWebView view("");
    BrowserDialogs dialogs(view);
    std::string chosen, script;
    {
      DialogPage page(view, c.answer, &script);
      // pickFolder blocks until the page thread replies; leaving the block then joins that thread.
      chosen = dialogs.pickFolder("fr");
    }
    EXPECT_EQ(chosen, c.chosen) << c.answer;
    EXPECT_NE(script.find("pickFolder("), std::string::npos);
    // The "fr" locale picks the French title from folderDialogStrings.
    EXPECT_NE(script.find("Choisissez un dossier de projet \u00e0 afficher"), std::string::npos)
        << script;
  }
  std::filesystem::current_path(cwd);
}

// Any answer other than save, discard or cancel is taken as cancel.
TEST(BrowserDialogs, ThePageAnswersTheSaveQuestion) {
  const std::pair<const char*, const char*> cases[] = {
      {"save", "save"}, {"discard", "discard"}, {"cancel", "cancel"}, {"other", "cancel"}};
  for (const auto& [answer, choice] : cases) {
    BrowserWebView view("");
    BrowserDialogs dialogs(view);
    std::string got, script;
    {
      DialogPage page(view, answer, &script);
      // An empty file name takes the German fallback name, and the German Yes label travels as the
      // "yes" field of the JSON.
      got = dialogs.confirmDiscardOrSave("", "de");
    }
    EXPECT_EQ(got, choice) << answer;
    EXPECT_NE(script.find("askSave("), std::string::npos);
    EXPECT_NE(script.find("aktuelle Datei"), std::string::npos);
    EXPECT_NE(script.find("\"yes\":\"Ja\""), std::string::npos) << script;
  }
}

}  // namespace
}  // namespace vantle
