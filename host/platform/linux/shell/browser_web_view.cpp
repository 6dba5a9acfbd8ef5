#include "platform/linux/shell/browser_web_view.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/common/json_script.h"
#include "core/common/random_token.h"

namespace vantle {
namespace {

// Scripts kept for streams that reconnect, bounded by count and by bytes (one reply can carry a
// large file); older ones are dropped first, the newest is always kept.
constexpr size_t kBacklogScripts = 1024;
constexpr size_t kBacklogBytes = 32u << 20;
constexpr std::chrono::milliseconds kModalPollSlice{200};

// Scripts from this size on (a project's tree, a large file) go out as their own plain reply,
// which the page fetches when the stream names them: the event stream's framing copies a script
// several times on each side, and the browser parses event data line by line.
constexpr size_t kHeldScriptBytes = 256u << 10;

// What the stream carries in place of a held script; the bridge shim knows this form.
std::string heldNotice(uint64_t id) {
  return "/*held:" + std::to_string(id) + "*/";
}

std::string jsonLiteral(const nlohmann::json& value) {
  return encodeJsonForScript(value).value_or("null");
}

}  // namespace

BrowserWebView::BrowserWebView(std::string bridgeShim)
    : shim_(std::move(bridgeShim)), token_(randomHexToken()) {}

BrowserWebView::~BrowserWebView() {
  destroy();
}

std::string BrowserWebView::pageUrl() const {
  std::lock_guard lock(mu_);
  return url_ + (url_.find('?') == std::string::npos ? "?" : "&") + kBridgeTokenParam + "=" +
         token_;
}

void BrowserWebView::bind(const std::string& name, std::function<void(std::string)> fn) {
  addBinding(name, {std::move(fn), false});
}

void BrowserWebView::bindAnyThread(const std::string& name, std::function<void(std::string)> fn) {
  addBinding(name, {std::move(fn), true});
}

void BrowserWebView::addBinding(const std::string& name, Binding binding) {
  std::lock_guard lock(mu_);
  if (bindings_.find(name) == bindings_.end()) boundNames_.push_back(name);
  bindings_[name] = std::move(binding);
}

void BrowserWebView::init(const std::string& script) {
  std::lock_guard lock(mu_);
  initScripts_.push_back(script);
}

void BrowserWebView::navigate(const std::string& url) {
  std::lock_guard lock(mu_);
  url_ = url;
}

void BrowserWebView::dispatch(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  queue_.push_back(std::move(fn));
  uiCv_.notify_all();
}

void BrowserWebView::eval(const std::string& script) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  backlog_.emplace_back(++lastId_, std::make_shared<const std::string>(script));
  backlogBytes_ += script.size();
  while (backlog_.size() > 1 &&
         (backlog_.size() > kBacklogScripts || backlogBytes_ > kBacklogBytes)) {
    backlogBytes_ -= backlog_.front().second->size();
    backlog_.pop_front();
  }
  scriptsCv_.notify_all();
}

void BrowserWebView::setTitle(const std::string& title) {
  {
    std::lock_guard lock(mu_);
    title_ = title;
  }
  eval("document.title = " + jsonLiteral(title) + ";");
}

bool BrowserWebView::runOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  try {
    fn();
  } catch (...) {
  }
  lock.lock();
  return true;
}

void BrowserWebView::run() {
  std::unique_lock lock(mu_);
  while (!closed_) {
    uiCv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    while (!closed_ && runOne(lock)) {
    }
  }
}

void BrowserWebView::runModalUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mu_);
  for (;;) {
    while (!closed_ && runOne(lock)) {
    }
    if (closed_ || streams_.load() == 0) return;
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) return;
    uiCv_.wait_for(lock, kModalPollSlice, [this] { return closed_ || !queue_.empty(); });
  }
}

void BrowserWebView::destroy() {
  close();
}

void BrowserWebView::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  queue_.clear();
  uiCv_.notify_all();
  scriptsCv_.notify_all();
}

bool BrowserWebView::acceptsToken(std::string_view token) const {
  return tokensEqual(token_, token);
}

std::string BrowserWebView::bootScript() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& script : initScripts_) out += script + "\n;\n";
  const nlohmann::json transport = {{"kind", "http"},
                                    {"token", token_},
                                    {"tokenHeader", kBridgeTokenHeader},
                                    {"sendPath", kBridgeSendPath},
                                    {"eventsPath", kBridgeEventsPath},
                                    {"heldPath", kBridgeHeldPath},
                                    {"tokenParam", kBridgeTokenParam}};
  out += "(function () {\n" + shim_ + "\n";
  for (const auto& name : boundNames_) {
    out += "installViewerBridge(" + jsonLiteral(name) + ", " + jsonLiteral(transport) + ");\n";
  }
  out += "})();\n";
  // The document's own <title> would replace a title set before it is parsed.
  if (!title_.empty()) {
    out += "document.addEventListener(\"DOMContentLoaded\", function () { document.title = " +
           jsonLiteral(title_) + "; });\n";
  }
  return out;
}

void BrowserWebView::receive(const std::string& name, std::string text) {
  Binding binding;
  {
    std::lock_guard lock(mu_);
    const auto it = bindings_.find(name);
    if (closed_ || it == bindings_.end()) return;
    binding = it->second;
  }
  // The page's request would otherwise wait for the UI thread to wake and for every closure
  // queued before it.
  if (binding.anyThread) return binding.fn(std::move(text));
  dispatch([fn = std::move(binding.fn), t = std::move(text)]() mutable { fn(std::move(t)); });
}

uint64_t BrowserWebView::latestScriptId() const {
  std::lock_guard lock(mu_);
  return lastId_;
}

PageScripts BrowserWebView::scriptsAfter(uint64_t afterId, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  scriptsCv_.wait_for(lock, wait, [&] { return closed_ || lastId_ > afterId; });
  PageScripts out;
  out.closed = closed_;
  for (const auto& [id, script] : backlog_) {
    if (id <= afterId) continue;
    out.scripts.emplace_back(id, script->size() >= kHeldScriptBytes ? heldNotice(id) : *script);
  }
  return out;
}

std::shared_ptr<const std::string> BrowserWebView::heldScript(uint64_t id) const {
  std::lock_guard lock(mu_);
  const auto it =
      std::lower_bound(backlog_.begin(), backlog_.end(), id,
                       [](const auto& entry, uint64_t key) { return entry.first < key; });
  if (it == backlog_.end() || it->first != id || it->second->size() < kHeldScriptBytes) {
    return nullptr;
  }
  return it->second;
}

void BrowserWebView::streamOpened() {
  streams_.fetch_add(1);
}

void BrowserWebView::streamClosed() {
  streams_.fetch_sub(1);
  std::lock_guard lock(mu_);
  uiCv_.notify_all();
}

}  // namespace vantle
