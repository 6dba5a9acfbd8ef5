#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/desktop_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vantle {

/// The desktop window: a GTK 3 top-level window filled by a WebKitGTK web view. The UI thread is
/// the GLib main loop of the thread that created it.
class GtkWebView : public DesktopWindow {
 public:
  /// Nothing when the window or the web view cannot be created.
  static std::unique_ptr<GtkWebView> create(const WebViewOptions& options,
                                            DesktopWindowSettings settings);
  ~GtkWebView() override;

  void installWindowHooks(std::function<void(std::string path)> onDrop) override;
  std::unique_ptr<Dialogs> makeDialogs() override;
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
