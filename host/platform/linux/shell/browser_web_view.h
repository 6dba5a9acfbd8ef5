#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/server/page_channel.h"
#include "platform/web_view_host.h"

namespace vantle {

/// Browser mode: the window is a page in any web browser. The host's loopback server serves the
/// page with a boot script (start scripts and bound functions), carries the page's calls in and
/// the evaluated scripts out as an event stream; an unguessable bridge token, which only the
/// printed URL carries, guards all of it. The UI thread is the thread that calls run().
class BrowserWebView : public WebViewHost, public PageChannel {
 public:
  /// bridgeShim: source of the page-side bridge (a function declaration installViewerBridge).
  explicit BrowserWebView(std::string bridgeShim);
  ~BrowserWebView() override;

  const std::string& bridgeToken() const { return token_; }
  /// The URL of the page for a browser: the navigated URL with the bridge token.
  std::string pageUrl() const;

  // WebViewHost. There is no native window: its handle is 0 and window actions do nothing.
  std::uintptr_t windowHandle() override { return 0; }
  void setSize(int, int, SizeHint) override {}
  void bind(const std::string& name, std::function<void(std::string)> fn) override;
  /// Calls from the page reach fn on the server task that carries them in.
  void bindAnyThread(const std::string& name, std::function<void(std::string)> fn) override;
  void init(const std::string& script) override;
  void navigate(const std::string& url) override;
  void dispatch(std::function<void()> fn) override;
  void eval(const std::string& script) override;
  void setTitle(const std::string& title) override;
  void run() override;
  void destroy() override;
  void bringToFront() override {}
  void minimize() override {}
  void toggleZoom() override {}
  void close() override;

  /// Runs queued closures on the calling (UI) thread until done() holds, no page listens any
  /// more, or the host closes: the loop of a modal dialog drawn by the page.
  void runModalUntil(const std::function<bool()>& done);
  /// Whether at least one page has its event stream open.
  bool pageListening() const { return streams_.load() > 0; }

  // PageChannel
  bool acceptsToken(std::string_view token) const override;
  std::string bootScript() const override;
  void receive(const std::string& name, std::string text) override;
  uint64_t latestScriptId() const override;
  PageScripts scriptsAfter(uint64_t afterId, std::chrono::milliseconds wait) override;
  std::shared_ptr<const std::string> heldScript(uint64_t id) const override;
  void streamOpened() override;
  void streamClosed() override;

 private:
  struct Binding {
    std::function<void(std::string)> fn;
    bool anyThread = false;
  };

  bool runOne(std::unique_lock<std::mutex>& lock);
  void addBinding(const std::string& name, Binding binding);

  const std::string shim_;
  const std::string token_;
  std::atomic<int> streams_{0};

  mutable std::mutex mu_;
  std::condition_variable uiCv_;
  std::condition_variable scriptsCv_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  // Shared, so that a stream or a fetch takes a large script without copying it under the lock.
  std::deque<std::pair<uint64_t, std::shared_ptr<const std::string>>> backlog_;
  size_t backlogBytes_ = 0;
  uint64_t lastId_ = 0;
  std::vector<std::string> initScripts_;
  std::vector<std::string> boundNames_;
  std::map<std::string, Binding> bindings_;
  std::string url_;
  std::string title_;
};

}  // namespace vantle
