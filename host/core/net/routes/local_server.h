#pragma once

#include <memory>
#include <string>

#include "core/net/page_channel.h"

namespace vantle {

class ViewerWinApp;

/// Upper bound of a request body; larger requests are refused before they are read.
inline constexpr size_t kMaxRequestBodyBytes = 32u << 20;

/// The window's loopback HTTP server: front-end files, raw project files, the control routes that
/// other windows and the companion call, and in browser mode the page's bridge. Serves on its own
/// tasks (one per connection) until stopped or destroyed.
class LocalServer {
 public:
  struct Impl;
  explicit LocalServer(std::unique_ptr<Impl> impl);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const;
  /// Token of the raw-file route; never written to disk.
  const std::string& rawToken() const;
  /// Browser mode: from now on the page's bridge travels over this server. The channel must
  /// outlive the server or be detached (nullptr) first.
  void attachPageChannel(PageChannel* channel);
  /// Stops accepting, ends event streams and waits for running connections.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

struct LocalServerStart {
  std::unique_ptr<LocalServer> server;
  std::string error;  // set when the listener or the front-end payload is unavailable
};

/// Opens a listener on 127.0.0.1 with a port the system picks, makes the raw-file token, and
/// serves the routes for app in a new task.
LocalServerStart startLocalServer(ViewerWinApp& app);

}  // namespace vantle
