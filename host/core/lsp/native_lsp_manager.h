#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/lsp/install_tools.h"
#include "core/lsp/lsp_session.h"
#include "core/lsp/resolve_or_install.h"
#include "core/lsp/server_link.h"

namespace vantle {

/// Time without use after which a session is retired.
inline constexpr std::chrono::minutes kLspIdleDuration{5};
/// How long a connection to a listening server may take.
inline constexpr std::chrono::milliseconds kLspTcpDialTimeout{600};

/// Runs language servers for the page: one session per (language, project), found or installed
/// through the catalogue, messages relayed unchanged in both directions, idle sessions retired.
/// Callbacks run without any lock held, from the manager's own threads.
class NativeLSPManager {
 public:
  struct Callbacks {
    /// Every complete message from a server, in the order the server sent them.
    std::function<void(const std::string& sessionId, std::string message)> onMessage;
    /// Installation progress (server key, status, detail).
    std::function<void(const std::string& key, const std::string& status,
                       const std::string& detail)>
        onStatus;
    /// A registered session ended; detail holds the last lines of its error output, if any.
    std::function<void(const std::string& sessionId, const std::string& detail)> onSessionClosed;
  };

  struct Platform {
    LspLaunchers launchers;
    /// run and probeTcp for resolution; onStatus is the manager's own.
    LspInstallTools tools;
    /// Resolution and installation; the catalogue's by default (tests count calls through it).
    std::function<LspLaunchCommand(const std::string& key, const std::string& normRoot,
                                   const LspInstallTools& tools)>
        resolve = resolveOrInstall;
  };

  NativeLSPManager(Callbacks callbacks, Platform platform,
                   std::chrono::milliseconds idleDuration = kLspIdleDuration);
  /// Stops every session and waits for the manager's threads.
  ~NativeLSPManager();
  NativeLSPManager(const NativeLSPManager&) = delete;
  NativeLSPManager& operator=(const NativeLSPManager&) = delete;

  struct Ensured {
    std::string sessionId;
    bool available = false;
  };
  /// The session for a project and server key, started (and the server installed) when needed.
  /// May block for minutes; never call it on the window thread.
  Ensured EnsureSession(const std::string& rootPath, const std::string& serverKey);
  /// Queues one message for a session's server. An unknown id, a closed session or a failed
  /// write ends the registration and reports the id closed.
  void Send(const std::string& sessionId, std::string message);
  /// Detects the project's languages and ensures a session for each, on a task of its own.
  void WarmupProject(const std::string& rootPath);
  /// Stops every session without reporting them closed.
  void DisposeAll();
  /// For the window's end: no new sessions, installers in progress killed (waiting briefly for
  /// them, so none writes into the cache after the window is gone), then DisposeAll.
  void Close();

  /// Ids of the registered open sessions (for tests and diagnostics).
  std::vector<std::string> sessionIds() const;

 private:
  Ensured spawnSession(const std::string& id, const std::string& key, const std::string& root,
                       const LspLaunchCommand& command);
  void bumpIdleLocked(const std::string& id);
  /// Removes the session when it is still the one registered under its id; true when it was.
  bool unregister(const std::shared_ptr<lspSession>& session);
  /// The end of a session found by one of its own threads.
  void endSession(const std::shared_ptr<lspSession>& session);
  void startThreads(const std::shared_ptr<lspSession>& session, bool isProcess);
  void runThread(std::function<void()> work);
  void idleLoop();

  Callbacks callbacks_;
  Platform platform_;
  const std::chrono::milliseconds idleDuration_;

  mutable std::mutex mu_;  // guards sessions_, installing_, stopping_
  std::unordered_map<std::string, std::shared_ptr<lspSession>> sessions_;
  std::unordered_map<std::string, std::shared_future<LspLaunchCommand>> installing_;
  std::condition_variable idleCv_;
  std::condition_variable installedCv_;  // installing_ became empty
  bool stopping_ = false;

  std::mutex threadsMu_;
  std::condition_variable threadsCv_;
  int liveThreads_ = 0;
  std::thread idleThread_;
};

}  // namespace vantle
