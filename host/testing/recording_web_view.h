#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web_view_host.h"

namespace vantle::testing {

/// A web view host without a window: a real UI thread runs dispatched closures in order, and the
/// scripts, titles and window actions are recorded for assertions.
class RecordingWebView : public WebViewHost {
 public:
  RecordingWebView();
  ~RecordingWebView() override;

  std::uintptr_t windowHandle() override { return 1; }
  void setSize(int, int, SizeHint) override {}
  void bind(const std::string& name, std::function<void(std::string)> fn) override;
  void init(const std::string& script) override;
  void navigate(const std::string& url) override;
  void dispatch(std::function<void()> fn) override;
  void eval(const std::string& script) override;
  void setTitle(const std::string& title) override;
  void run() override {}
  void destroy() override {}
  void bringToFront() override { record("bringToFront"); }
  void minimize() override { record("minimize"); }
  void toggleZoom() override { record("toggleZoom"); }
  void close() override { record("close"); }

  /// Waits until at least n scripts were evaluated; false on time-out.
  bool waitForScripts(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Waits until every closure queued so far has run.
  void drain();

  std::vector<std::string> scripts() const;
  std::vector<std::string> titles() const;
  std::vector<std::string> actions() const;
  /// Whether the current thread is the recording UI thread.
  bool onUiThread() const { return std::this_thread::get_id() == uiThread_.get_id(); }

 private:
  void record(const std::string& action);
  void uiLoop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  size_t ran_ = 0;
  size_t queued_ = 0;
  std::vector<std::string> scripts_;
  std::vector<std::string> titles_;
  std::vector<std::string> actions_;
  std::thread uiThread_;
};

}  // namespace vantle::testing
