#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/web_view_host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vantle {

/// Opens the desktop's display for GTK; false when there is none (then use browser mode).
bool initDesktop(int* argc, char*** argv);

/// Extra settings of the desktop window beyond the shared options.
struct GtkWindowSettings {
  /// Source of the page-side bridge (a function declaration installViewerBridge).
  std::string bridgeShim;
  /// The window icon as SVG; none when empty.
  std::string iconSvg;
  /// Origin the page is served from ("http://127.0.0.1:<port>"); links elsewhere go to
  /// openLink instead of replacing the page.
  std::string pageOrigin;
  std::function<void(const std::string& url)> openLink;
};

/// The desktop window: a GTK 3 top-level window filled by a WebKitGTK web view. The UI thread is
/// the GLib main loop of the thread that created it.
class GtkWebView : public WebViewHost {
 public:
  /// Nothing when the window or the web view cannot be created.
  static std::unique_ptr<GtkWebView> create(const WebViewOptions& options,
                                            GtkWindowSettings settings);
  ~GtkWebView() override;

  /// Paths dropped onto the window from other programs (first item only) go to onDrop, called on
  /// the UI thread; the handler is expected to hand off to a task.
  void installWindowHooks(std::function<void(std::string path)> onDrop);
  GtkWindow* window() const;

  std::uintptr_t windowHandle() override;
  void setSize(int width, int height, SizeHint hint) override;
  void bind(const std::string& name, std::function<void(std::string)> fn) override;
  void init(const std::string& script) override;
  void navigate(const std::string& url) override;
  void dispatch(std::function<void()> fn) override;
  void eval(const std::string& script) override;
  void setTitle(const std::string& title) override;
  void run() override;
  void destroy() override;
  void bringToFront() override;
  void minimize() override;
  void toggleZoom() override;
  void close() override;

  struct State;

 private:
  explicit GtkWebView(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vantle
