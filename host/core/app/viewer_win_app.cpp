#include "core/app/viewer_win_app.h"

#include <mutex>

#include "core/common/app_data.h"
#include "core/common/paths.h"

namespace vantle {

nlohmann::json projectObject(const std::string& root) {
  if (root.empty()) return {{"rootPath", nullptr}, {"rootName", nullptr}};
  return {{"rootPath", root}, {"rootName", rootName(root)}};
}

std::string appBrandName(const std::string& locale) {
  return (locale == "zh" || locale == "zh-TW") ? "Sorwick" : "Vantle";
}

std::string windowTitleFor(const std::string& root, const std::string& locale) {
  if (root.empty()) return appBrandName(locale);
  return rootName(root) + " \u2014 " + appBrandName(locale);
}

std::string ViewerWinApp::getRootPath() const {
  std::shared_lock lock(mu);
  return currentRoot;
}

void ViewerWinApp::bindRootInternal(const std::string& normRoot) {
  int port = 0;
  {
    std::unique_lock lock(mu);
    currentRoot = normRoot;
    port = serverPort;
  }
  // Unbinding too: a record that still named the old folder would have /open of it answered by a
  // window that no longer shows it.
  if (port > 0 && hooks.writeInstanceRecord) hooks.writeInstanceRecord(port, normRoot);
  if (normRoot.empty()) return;
  // The project's first scan starts before the remaining writes.
  if (hooks.afterBind) hooks.afterBind(normRoot);
  saveLastOpenedRoot(normRoot);
  updateWindowTitle();
}

void ViewerWinApp::bindRootAndNotify(const std::string& normRoot, bool focus) {
  bindRootInternal(normRoot);
  // Unlike replies, the event names an unbinding with "" and "." rather than nulls.
  emitEvent("folderOpened", {{"rootPath", normRoot}, {"rootName", rootName(normRoot)}});
  if (focus) focusSelf();
}

void ViewerWinApp::updateWindowTitle() {
  const std::string title = windowTitleFor(getRootPath(), resolveAppLocale());
  dispatchToUi([this, title] {
    if (WebViewHost* view = wv.load()) view->setTitle(title);
  });
}

void ViewerWinApp::focusSelf() {
  dispatchToUi([this] {
    if (WebViewHost* view = wv.load()) view->bringToFront();
  });
}

void ViewerWinApp::dispatchToUi(std::function<void()> fn) {
  if (WebViewHost* view = wv.load()) view->dispatch(std::move(fn));
}

}  // namespace vantle
