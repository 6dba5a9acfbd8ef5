#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantle {

/// How set-size treats the numbers.
enum class SizeHint { None, Min, Max, Fixed };

/// Options of the top-level window with its web view.
struct WebViewOptions {
  std::string userDataDir;
  std::string title;
  int width = 1200;
  int height = 780;
  bool devTools = false;
  bool defaultContextMenus = false;
  bool centered = true;
};

/// The window with its embedded web view. One per process. Only dispatch may be called from any
/// thread; every other operation belongs to the UI thread (or to start-up before run()).
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  /// Native handle of the top-level window (0 when there is none, as in browser mode).
  virtual std::uintptr_t windowHandle() = 0;
  virtual void setSize(int width, int height, SizeHint hint) = 0;
  /// Makes a global page function `name(text)` that reaches fn with the text on the UI thread.
  virtual void bind(const std::string& name, std::function<void(std::string)> fn) = 0;
  /// The same for a function that is safe on any thread: where the page's calls arrive on another
  /// thread than the UI thread, fn takes them there, in the order they arrive, without waiting
  /// for the UI thread's queue.
  virtual void bindAnyThread(const std::string& name, std::function<void(std::string)> fn) {
    bind(name, std::move(fn));
  }
  /// Registers a script that runs at the creation of every document, before the page's scripts.
  virtual void init(const std::string& script) = 0;
  virtual void navigate(const std::string& url) = 0;
  /// Queues fn to the UI thread; queued closures run one at a time in queue order.
  virtual void dispatch(std::function<void()> fn) = 0;
  /// Runs script text in the page; the result is not awaited.
  virtual void eval(const std::string& script) = 0;
  virtual void setTitle(const std::string& title) = 0;
  /// Runs the UI loop until the window is destroyed.
  virtual void run() = 0;
  virtual void destroy() = 0;

  // Window actions, on the UI thread; each does nothing harmful where there is no window.
  virtual void bringToFront() = 0;
  virtual void minimize() = 0;
  virtual void toggleZoom() = 0;
  /// Closes at once without asking; ends run().
  virtual void close() = 0;
};

}  // namespace vantle
