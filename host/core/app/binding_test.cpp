/*
 * Tests how a project folder gets bound: through the page's "openPath", "pickFolder" and
 * "getInitialState" actions, and through the native bindRootAndNotify and bindRootInternal calls.
 * Each test checks the reply, the saved state file, the window title and what reached the hooks.
 * The fixture runs under a French locale. It swaps in a folder dialog and hooks that only record
 * their arguments, so each test reads side effects from the routed, bound and records vectors
 * rather than from other windows or files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/viewer_win_app.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

using testing::slurp;

// Dialog stub whose folder pick returns whatever the test put in folder.
class FolderDialog : public Dialogs {
 public:
  std::string folder;
  // An empty string here behaves as a cancelled pick: the reply is ok with null data and nothing
  // binds.
  std::string pickFolder(const std::string&) override { return folder; }
  std::string confirmDiscardOrSave(const std::string&, const std::string&) override {
    return "cancel";
  }
};

class BindingTest : public testing::BridgeAppTest {
 protected:
  // The French locale makes error replies French unless a ui_lang.txt in the data folder names
  // another language.
  BindingTest() : BridgeAppTest("fr_FR.UTF-8") {}
  void SetUp() override {
    BridgeAppTest::SetUp();
    app.dialogs = &dialog;
    // Records each routed folder, with "|focus" appended when focus is asked, e.g. "/…/b|focus".
    app.hooks.openOrFocusAcrossInstances = [this](const std::string& t, bool focus) {
      routed.push_back(t + (focus ? "|focus" : ""));
    };
    app.hooks.afterBind = [this](const std::string& root) { bound.push_back(root); };
    // Records "port:root", e.g. "4321:/…/work/app"; an unbound window writes "4321:" with nothing
    // after the colon.
    app.hooks.writeInstanceRecord = [this](int port, const std::string& root) {
      records.push_back(std::to_string(port) + ":" + root);
    };
  }

  FolderDialog dialog;
  std::vector<std::string> routed, bound, records;
};

TEST_F(BindingTest, OpenPathBindsAndSavesState) {
  const std::string proj = home.mkdir("work/app");
  app.serverPort = 4321;
  // The tilde, the "./" step and the trailing slash all normalize away, so the reply names exactly
  // proj.
  const auto reply = request("openPath", {{"path", "~/work/./app/"}});
  EXPECT_EQ(reply,
            (nlohmann::json{{"ok", true}, {"data", {{"rootPath", proj}, {"rootName", "app"}}}}));
  EXPECT_EQ(app.getRootPath(), proj);
  // The state file is compared byte for byte, including its two-space indent and lack of a final
  // newline.
  EXPECT_EQ(slurp(home / "data/Viewer/state.json"), "{\n  \"lastOpenedRoot\": \"" + proj + "\"\n}");
  EXPECT_EQ(view.titles().back(), "app \u2014 Vantle");
  EXPECT_EQ(bound, std::vector<std::string>{proj});
  EXPECT_EQ(records, std::vector<std::string>{"4321:" + proj});
  // The page asked itself, so no folderOpened event.
  for (const auto& s : view.scripts()) EXPECT_EQ(s.find("folderOpened"), std::string::npos);
}

// As on the command line, a relative path is taken from the working folder: a relative root
// would have no store.
TEST_F(BindingTest, OpenPathMakesARelativePathAbsolute) {
  const std::string proj = home.mkdir("work/app");
  const std::filesystem::path cwd = std::filesystem::current_path();
  // current_path is process-wide, so it is restored straight after the request, before any
  // expectation can stop the test.
  std::filesystem::current_path(home / "work");
  const auto reply = request("openPath", {{"path", "app/"}});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(reply,
            (nlohmann::json{{"ok", true}, {"data", {{"rootPath", proj}, {"rootName", "app"}}}}));
  EXPECT_EQ(bound, std::vector<std::string>{proj});
}

TEST_F(BindingTest, OpenPathErrorsAreLocalized) {
  // A blank string and a non-string path both get the same empty-path message.
  EXPECT_EQ(
      request("openPath", {{"path", " \t"}}),
      (nlohmann::json{{"ok", false}, {"data", {{"error", "Le chemin ne peut pas être vide"}}}}));
  EXPECT_EQ(
      request("openPath", {{"path", 12}}),
      (nlohmann::json{{"ok", false}, {"data", {{"error", "Le chemin ne peut pas être vide"}}}}));
  // This file overrides the fixture's locale from here on, so the next error is in Traditional
  // Chinese.
  home.write("data/Viewer/ui_lang.txt", "zh-TW");
  EXPECT_EQ(request("openPath", {{"path", home / "missing"}}), failure("找不到此資料夾"));
  home.write("file.txt", "x");
  // A regular file is rejected as a root; only the failure is checked, not its wording.
  EXPECT_EQ(request("openPath", {{"path", home / "file.txt"}})["ok"], false);
  // None of the failed opens bound anything.
  EXPECT_EQ(app.getRootPath(), "");
}

TEST_F(BindingTest, OpenPathWhileBoundRoutesOtherFoldersAndRebindsTheSame) {
  const std::string a = home.mkdir("a");
  const std::string b = home.mkdir("b");
  ASSERT_EQ(request("openPath", {{"path", a}})["ok"], true);
  // A second folder while one is bound is handed to the routing hook with focus; the reply carries
  // null data and the root stays a.
  EXPECT_EQ(request("openPath", {{"path", b}}), (nlohmann::json{{"ok", true}, {"data", nullptr}}));
  EXPECT_EQ(routed, std::vector<std::string>{b + "|focus"});
  EXPECT_EQ(app.getRootPath(), a);
  // The same folder binds again: every step repeats.
  EXPECT_EQ(request("openPath", {{"path", a + "/"}})["data"]["rootPath"], a);
  EXPECT_EQ(bound.size(), 2u);
}

TEST_F(BindingTest, PickFolderSecondHalf) {
  // Cancelled pick: ok with null data, no bind.
  dialog.folder = "";
  EXPECT_EQ(request("pickFolder"), (nlohmann::json{{"ok", true}, {"data", nullptr}}));
  dialog.folder = home.mkdir("picked");
  EXPECT_EQ(request("pickFolder")["data"]["rootName"], "picked");
  EXPECT_EQ(app.getRootPath(), dialog.folder);
  // Choosing the bound folder again does not rebind; routing brings this window forward.
  EXPECT_EQ(request("pickFolder"), (nlohmann::json{{"ok", true}, {"data", nullptr}}));
  EXPECT_EQ(routed, std::vector<std::string>{dialog.folder + "|focus"});
  EXPECT_EQ(bound.size(), 1u);
}

TEST_F(BindingTest, InitialStateMarksReadyAndHandsOverQueuedToursOnce) {
  int ready = 0;
  app.hooks.pageReady = [&] { ++ready; };
  std::vector<nlohmann::json> delivered;
  app.hooks.deliverQueuedTours = [&](std::vector<nlohmann::json> tours) {
    for (auto& t : tours) delivered.push_back(t);
  };
  // Two tours queued before the page has asked for its state.
  app.pendingWalkthroughs = {{{"id", "t1"}}, {{"id", "t2"}}};
  EXPECT_EQ(
      request("getInitialState"),
      (nlohmann::json{{"ok", true}, {"data", {{"rootPath", nullptr}, {"rootName", nullptr}}}}));
  EXPECT_TRUE(app.isWebReady);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(delivered, (std::vector<nlohmann::json>{{{"id", "t1"}}, {{"id", "t2"}}}));
  // The second request delivers no tours, since the queue was handed over once, yet pageReady
  // still fires.
  request("getInitialState");
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(ready, 2);  // a reloaded page is ready again
}

TEST_F(BindingTest, BindAndNotifyEmitsFolderOpenedAndFocuses) {
  const std::string root = home.mkdir("proj");
  app.serverPort = 4321;
  // Native binding with focus: the page gets a folderOpened event and the window is brought to the
  // front.
  app.bindRootAndNotify(root, true);
  view.drain();
  const nlohmann::json expected = {{"rootName", "proj"}, {"rootPath", root}};
  EXPECT_EQ(
      view.scripts().back(),
      "window.__onNativeEvent && window.__onNativeEvent('folderOpened', " + expected.dump() + ");");
  EXPECT_EQ(view.actions().back(), "bringToFront");
  // An empty root unbinds: the event names "." with an empty path, afterBind is not called, and
  // the record loses its folder.
  app.bindRootAndNotify("", false);
  view.drain();
  EXPECT_EQ(
      view.scripts().back(),
      R"(window.__onNativeEvent && window.__onNativeEvent('folderOpened', {"rootName":".","rootPath":""});)");
  EXPECT_EQ(app.getRootPath(), "");
  EXPECT_EQ(bound.size(), 1u);
  // The record no longer names the folder, so /open of it is not answered by this window.
  EXPECT_EQ(records, (std::vector<std::string>{"4321:" + root, "4321:"}));
}

TEST_F(BindingTest, TitleFollowsLanguageSetting) {
  const std::string root = home.mkdir("app");
  // Binding without a request, so no reply or event is involved; only the title is checked
  // afterwards.
  app.bindRootInternal(root);
  // Changing the language setting retitles the window at once, and zh-TW gives a different program
  // name.
  request("setAppLanguage", {{"setting", "zh-TW"}});
  view.drain();
  EXPECT_EQ(view.titles().back(), "app \u2014 Sorwick");
  request("setAppLanguage", {{"setting", "fr"}});
  view.drain();
  EXPECT_EQ(view.titles().back(), "app \u2014 Vantle");
  // With no root the title is only the program name.
  EXPECT_EQ(windowTitleFor("", "zh"), "Sorwick");
}

}  // namespace
}  // namespace vantle
