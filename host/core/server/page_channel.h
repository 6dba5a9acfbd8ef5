#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle {

// Routes of the browser-mode bridge on the local server (only while a page channel is attached).
inline constexpr const char* kBridgeBootPath = "/__viewer_bridge/boot.js";
inline constexpr const char* kBridgeSendPath = "/__viewer_bridge/send";
inline constexpr const char* kBridgeEventsPath = "/__viewer_bridge/events";
inline constexpr const char* kBridgeHeldPath = "/__viewer_bridge/held";
/// Query parameter and request header that carry the bridge token.
inline constexpr const char* kBridgeTokenParam = "bridge";
inline constexpr const char* kBridgeTokenHeader = "X-Viewer-Bridge";

/// Scripts for the page, each with its sequence number (ascending, starting at 1).
struct PageScripts {
  std::vector<std::pair<uint64_t, std::string>> scripts;
  bool closed = false;  // the channel has ended; no more scripts will come
};

/// The bridge of a page that runs in an ordinary web browser (browser mode): the local server
/// carries the page's requests in and the host's scripts out. Implemented by the browser-mode web
/// view host; every method may be called from any server task.
class PageChannel {
 public:
  virtual ~PageChannel() = default;

  /// Whether token is this page's bridge token (compared in constant time).
  virtual bool acceptsToken(std::string_view token) const = 0;
  /// The script that prepares each document before the page's own scripts: the registered start
  /// scripts and the bound page functions.
  virtual std::string bootScript() const = 0;
  /// One call of the bound page function `name`; handed to the host on its UI thread, or on the
  /// calling task for a function bound for any thread.
  virtual void receive(const std::string& name, std::string text) = 0;
  /// Number of the newest script so far (0 when none); a new stream starts after it.
  virtual uint64_t latestScriptId() const = 0;
  /// The scripts after `afterId` that are still kept, waiting up to `wait` for the first.
  virtual PageScripts scriptsAfter(uint64_t afterId, std::chrono::milliseconds wait) = 0;
  /// A script that scriptsAfter announced as held back, for the page to fetch on its own; null
  /// when it is no longer kept or was not held. Channels that hold nothing back keep this.
  virtual std::shared_ptr<const std::string> heldScript(uint64_t /*id*/) const { return nullptr; }
  /// An event stream to a page opened or ended; while none is open no page is listening.
  virtual void streamOpened() = 0;
  virtual void streamClosed() = 0;
};

}  // namespace vantle
