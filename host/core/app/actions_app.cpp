// Bridge actions of the window itself: initial state, opening folders, language, window chrome
// and native dialogs.
#include <sys/stat.h>

#include <mutex>

#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/messages.h"
#include "core/common/page_prefs.h"
#include "core/common/paths.h"
#include "core/common/tasks.h"

namespace vantle {
namespace {

// Also true for an empty string, since find_first_not_of then finds nothing: both "" and " \t"
// count as blank.
bool isBlank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Through stringField a value that is not a string reads as empty, so a number or null fails this
// check just as "" does.
bool hasNonEmptyString(const nlohmann::json& params, const char* key) {
  return !stringField(params, key).empty();
}

// Replies with the bound project first, then marks the page ready and takes the queued
// walkthroughs in one step under app.mu; the pageReady hook and the delivery both run after the
// lock is released.
void getInitialState(ViewerWinApp& app, const BridgeRequest& req) {
  app.sendCallback(req.id, true, projectObject(app.getRootPath()));
  std::vector<nlohmann::json> taken;
  {
    std::unique_lock lock(app.mu);
    app.isWebReady = true;
    taken.swap(app.pendingWalkthroughs);
  }
  if (app.hooks.pageReady) app.hooks.pageReady();
  if (!taken.empty() && app.hooks.deliverQueuedTours) {
    // The tours go to a new task so this Inline handler does not wait on their delivery; the
    // lambda is mutable so the captured vector can be moved out.
    spawnTask([&app, tours = std::move(taken)]() mutable {
      app.hooks.deliverQueuedTours(std::move(tours));
    });
  }
}

void getPagePreferences(ViewerWinApp& app, const BridgeRequest& req) {
  app.sendCallback(req.id, true, {{"preferences", loadPagePrefs()}});
}

void setPagePreferences(ViewerWinApp& app, const BridgeRequest& req) {
  // The row's check has already required "values" to be an object, so at() finds it here instead
  // of throwing.
  if (updatePagePrefs(req.params.at("values"))) {
    app.sendCallback(req.id, true, nullptr);
  } else {
    app.sendCallback(req.id, false, errorPayload("Preferences could not be saved"));
  }
}

// The check has required "setting" to be a string. No reply is sent, even when the page gave an
// id; only the title is refreshed in the new language.
void setAppLanguage(ViewerWinApp& app, const BridgeRequest& req) {
  saveAppLangSetting(stringField(req.params, "setting"));
  app.updateWindowTitle();
}

// Blank path: localized failure. Path that is not a directory: localized failure. Window bound to
// /a and asked for /b: the target is handed to openOrFocusAcrossInstances and the reply is ok with
// null. Unbound, or the same folder: the window binds the target and replies with its project
// object.
void openPath(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string locale = resolveAppLocale();
  const std::string path = stringField(req.params, "path");
  if (isBlank(path)) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "pathEmpty")));
    return;
  }
  // As on the command line: a relative path would bind a relative root, which has no store.
  const std::string target = absolutePath(path);
  if (!isDirectory(toOSPath(target))) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "folderNotFound")));
    return;
  }
  const std::string root = app.getRootPath();
  // An unbound window (empty root) never takes this branch, so it always binds the target itself.
  if (!root.empty() && !sameFolder(root, target)) {
    if (app.hooks.openOrFocusAcrossInstances) app.hooks.openOrFocusAcrossInstances(target, true);
    app.sendCallback(req.id, true, nullptr);
    return;
  }
  app.bindRootInternal(target);
  app.sendCallback(req.id, true, projectObject(target));
}

// After the folder dialog: an already bound window routes the choice (which only brings this
// window forward when it is the same folder) instead of rebinding.
void finishPickFolder(ViewerWinApp& app, const std::string& id, const std::string& chosen) {
  // An empty choice is a cancelled dialog, or no dialogs at all, and is answered as success with
  // no data.
  if (chosen.empty()) {
    app.sendCallback(id, true, nullptr);
    return;
  }
  // Binding runs in a new task rather than on the UI thread; the root is read again there, so a
  // window bound while the dialog was open routes the choice instead.
  spawnTask([&app, id, chosen] {
    if (!app.getRootPath().empty()) {
      if (app.hooks.openOrFocusAcrossInstances) app.hooks.openOrFocusAcrossInstances(chosen, true);
      app.sendCallback(id, true, nullptr);
      return;
    }
    app.bindRootInternal(chosen);
    app.sendCallback(id, true, projectObject(chosen));
  });
}

void pickFolder(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string locale = resolveAppLocale();
  // The request is gone once the UI thread runs this, so the id and the locale are copied into the
  // lambda.
  app.dispatchToUi([&app, id = req.id, locale] {
    const std::string chosen = app.dialogs != nullptr ? app.dialogs->pickFolder(locale) : "";
    finishPickFolder(app, id, chosen);
  });
}

void confirmDiscardOrSave(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string locale = resolveAppLocale();
  // fileName is copied too; without dialogs the answer is "cancel".
  app.dispatchToUi([&app, id = req.id, locale, fileName = stringField(req.params, "fileName")] {
    const std::string choice =
        app.dialogs != nullptr ? app.dialogs->confirmDiscardOrSave(fileName, locale) : "cancel";
    app.sendCallback(id, true, {{"choice", choice}});
  });
}

// Every window button becomes a Ui row with no check, and it does nothing while there is no window
// handle or no web view.
void windowAction(ActionTable& table, const char* name, void (WebViewHost::*op)()) {
  table[name] = {RunOn::Ui, nullptr, [op](ViewerWinApp& app, const BridgeRequest&) {
                   if (app.hwnd.load() == 0) return;
                   if (WebViewHost* view = app.wv.load()) (view->*op)();
                 }};
}

}  // namespace

void registerAppActions(ActionTable& table) {
  // Inline, so the reply and the ready flag come before any later message of the same task is
  // handled.
  table["getInitialState"] = {RunOn::Inline, nullptr, getInitialState};
  table["setAppLanguage"] = {RunOn::Inline,
                             [](const nlohmann::json& p) {
                               const auto it = p.find("setting");
                               return it != p.end() && it->is_string();
                             },
                             setAppLanguage};
  table["getPagePreferences"] = {RunOn::Task, nullptr, getPagePreferences};
  // Without this check, a missing or non-object "values" would make at() throw in the handler.
  table["setPagePreferences"] = {RunOn::Task,
                                 [](const nlohmann::json& p) {
                                   const auto it = p.find("values");
                                   return it != p.end() && it->is_object();
                                 },
                                 setPagePreferences};
  table["openPath"] = {RunOn::Task, nullptr, openPath};
  // Both dialogs resolve the language in the message's task and then queue themselves to the UI
  // thread, where the modal loop runs.
  table["pickFolder"] = {RunOn::Inline, nullptr, pickFolder};
  table["confirmDiscardOrSave"] = {RunOn::Inline, nullptr, confirmDiscardOrSave};
  windowAction(table, "minimizeWindow", &WebViewHost::minimize);
  windowAction(table, "zoomWindow", &WebViewHost::toggleZoom);
  windowAction(table, "closeWindow", &WebViewHost::close);
  // The check refuses an empty path before anything runs; with no shell the action does nothing,
  // and it never replies.
  table["revealInFinder"] = {RunOn::Task,
                             [](const nlohmann::json& p) { return hasNonEmptyString(p, "path"); },
                             [](ViewerWinApp& app, const BridgeRequest& req) {
                               if (app.shell != nullptr) {
                                 app.shell->revealInFileManager(stringField(req.params, "path"));
                               }
                             }};
  table["openExternal"] = {RunOn::Task,
                           [](const nlohmann::json& p) { return hasNonEmptyString(p, "url"); },
                           [](ViewerWinApp& app, const BridgeRequest& req) {
                             if (app.shell != nullptr) {
                               app.shell->openExternal(stringField(req.params, "url"));
                             }
                           }};
  // Accepted and deliberately without effect: the page reports state the host does not mirror.
  for (const char* name :
       {"setDocumentEdited", "syncDiagnosticsMenuState", "syncGlobalSearchMenuState"}) {
    // Each of these rows does nothing, so a page message with one of these names still finds a
    // row.
    table[name] = {RunOn::Inline, nullptr, [](ViewerWinApp&, const BridgeRequest&) {}};
  }
}

}  // namespace vantle
