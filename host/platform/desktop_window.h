#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/web_view_host.h"

namespace vantle {

/// Settings of the desktop window beyond the shared options.
struct DesktopWindowSettings {
  /// Source of the page-side bridge (a function declaration installViewerBridge).
  std::string bridgeShim;
  /// The window icon as SVG; none when empty.
  std::string iconSvg;
  /// Origin the page is served from ("http://127.0.0.1:<port>"); links elsewhere go to
  /// openLink instead of replacing the page.
  std::string pageOrigin;
  std::function<void(const std::string& url)> openLink;
};

/// A top-level window of the desktop filled by a web view.
class DesktopWindow : public WebViewHost {
 public:
  /// Paths dropped onto the window from other programs (first item only) go to onDrop, called on
  /// the UI thread; the handler is expected to hand off to a task.
  virtual void installWindowHooks(std::function<void(std::string path)> onDrop) = 0;
  /// The native dialogs, modal to this window; they must not outlive it.
  virtual std::unique_ptr<Dialogs> makeDialogs() = 0;
};

/// The desktop's window toolkit. The process uses at most one, from the UI thread.
class DesktopToolkit {
 public:
  virtual ~DesktopToolkit() = default;
  /// Opens the desktop's display; false when there is none (then use browser mode).
  virtual bool init(int* argc, char*** argv) = 0;
  /// Nothing when the window or its web view cannot be created.
  virtual std::unique_ptr<DesktopWindow> createWindow(const WebViewOptions& options,
                                                      DesktopWindowSettings settings) = 0;
};

}  // namespace vantle
