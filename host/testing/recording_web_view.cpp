/*
 * Implements a windowless web view for tests. dispatch queues closures that a dedicated thread
 * runs in order, while eval, setTitle and the window actions are only recorded, all under one
 * mutex. The queued_ and ran_ counters let drain wait for exactly the closures queued before it
 * was called. eval notifies the condition variable so that waitForScripts sees new scripts.
 */
#include "testing/recording_web_view.h"

namespace vantle::testing {

// uiThread_ is the last member, so every other member is initialised before the thread starts.
RecordingWebView::RecordingWebView() : uiThread_([this] { uiLoop(); }) {}

RecordingWebView::~RecordingWebView() {
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under the lock so uiLoop cannot miss the wake-up. Closures still queued run
    // before the loop exits.
    stopping_ = true;
  }
  cv_.notify_all();
  uiThread_.join();
}

void RecordingWebView::bind(const std::string& name, std::function<void(std::string)>) {
  record("bind:" + name);
}

void RecordingWebView::init(const std::string&) {
  record("init");
}

void RecordingWebView::navigate(const std::string& url) {
  record("navigate:" + url);
}

void RecordingWebView::dispatch(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    ++queued_;
  }
  cv_.notify_all();
}

void RecordingWebView::eval(const std::string& script) {
  {
    std::lock_guard lock(mu_);
    scripts_.push_back(script);
  }
  cv_.notify_all();
}

void RecordingWebView::setTitle(const std::string& title) {
  std::lock_guard lock(mu_);
  titles_.push_back(title);
}

void RecordingWebView::record(const std::string& action) {
  std::lock_guard lock(mu_);
  actions_.push_back(action);
}

bool RecordingWebView::waitForScripts(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return scripts_.size() >= n; });
}

void RecordingWebView::drain() {
  std::unique_lock lock(mu_);
  // A snapshot of the count: with queued_ 3 and ran_ 1, drain waits for two more runs and ignores
  // closures queued later.
  const size_t target = queued_;
  cv_.wait(lock, [&] { return ran_ >= target; });
}

std::vector<std::string> RecordingWebView::scripts() const {
  std::lock_guard lock(mu_);
  return scripts_;
}

std::vector<std::string> RecordingWebView::titles() const {
  std::lock_guard lock(mu_);
  return titles_;
}

std::vector<std::string> RecordingWebView::actions() const {
  std::lock_guard lock(mu_);
  return actions_;
}

void RecordingWebView::uiLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while fn runs, so fn can call dispatch or eval without deadlocking.
    lock.unlock();
    fn();
    lock.lock();
    // ran_ counts only after fn returns, so drain waits for each closure to finish and not merely
    // to be dequeued.
    ++ran_;
    cv_.notify_all();
  }
}

}  // namespace vantle::testing
