#pragma once

#include <memory>
#include <string>

#include "core/server/control_routes.h"
#include "core/server/page_channel.h"
#include "core/server/static_files.h"

namespace vantle {

/// Upper bound of a request body; larger requests are refused before they are read.
inline constexpr size_t kMaxRequestBodyBytes = 32u << 20;

/// Connections the system holds for the server while it is busy accepting.
inline constexpr int kListenBacklog = 4096;

/// What a server serves besides raw project files and, in browser mode, the page's bridge.
struct LocalServerConfig {
  /// The routes other windows and the companion call; each needs controlToken.
  ControlRoutes controlRoutes;
  std::string controlToken;
  /// The front-end; it must hold index.html.
  FrontEndFiles frontEnd;
};

/// The window's loopback HTTP server: front-end files, raw project files, the control routes it
/// is given and in browser mode the page's bridge. Requests from other origins or through other
/// host names are refused. A connection takes a task only once a request's header has arrived
/// (see ConnectionGate); requests are served by a bounded pool, and past its limit answered with
/// 503. Serves until stopped or destroyed.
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
  std::string error;  // set when the listener, the random source or the front-end is unavailable
};

/// Opens a listener on 127.0.0.1 with a port the system picks, makes the raw-file token, and
/// serves in a new task.
LocalServerStart startLocalServer(LocalServerConfig config);

}  // namespace vantle
