#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/lsp/server_link.h"

namespace vantle {

/// Largest amount of page messages queued for a server that is not reading its input; beyond it
/// the session counts as failed rather than growing without end.
inline constexpr size_t kMaxQueuedSendBytes = 64 * 1024 * 1024;
/// How much of a server's error output is kept: its last lines, each cut to a width.
inline constexpr size_t kStderrTailLines = 20;
inline constexpr size_t kStderrTailLineBytes = 400;

/// The placeholder the page puts where the Vue server needs the TypeScript library folder.
inline constexpr std::string_view kTsdkPlaceholder = "\"__VIEWER_TSDK__\"";

/// One running language server for one (language, project). Messages to the server leave in the
/// order they were queued, from a writer of its own, so a server that stops reading delays only
/// its own session.
class lspSession {
 public:
  lspSession(std::string sessionID, std::string serverKey, std::string rootPath,
             std::unique_ptr<LspServerLink> link);
  ~lspSession();
  lspSession(const lspSession&) = delete;
  lspSession& operator=(const lspSession&) = delete;

  const std::string sessionID;
  const std::string serverKey;
  const std::string rootPath;

  /// Queues one message (TSDK placeholder filled for "vue"); false when the session is closed
  /// or its queue is over the limit.
  bool send(std::string message);
  /// Ends the session: no more writes, the connection closed, the process killed. Idempotent.
  void stop();
  /// Lock-free, so the manager may ask while holding its own lock.
  bool isClosed() const { return closed_.load(); }

  /// Writes queued messages, each framed, until the session closes or a write fails; returns
  /// true when it stopped because a write failed.
  bool writeLoop();
  /// Reads the server's output into messages until it ends or fails.
  void readLoop(const std::function<void(std::string message)>& onMessage);
  /// Keeps the last lines of the server's error output until it ends.
  void errorLoop();
  void waitExit();
  /// The kept lines of error output, oldest first, joined by "\n".
  std::string stderrTail() const;

  /// Guarded by the manager's lock.
  std::chrono::steady_clock::time_point idleDeadline;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<LspServerLink> link_;
  std::deque<std::string> outbox_;
  size_t queuedBytes_ = 0;
  std::atomic<bool> closed_{false};  // set under mu_, read anywhere

  mutable std::mutex errMu_;
  std::deque<std::string> errLines_;
  std::string errPartial_;
};

/// The TypeScript library folder for a Vue project: its own node_modules/typescript/lib when it
/// has typescript.js, else the cache's.
std::string vueTsdkFolder(const std::string& rootPath, const std::string& cacheDir);

/// message with every TSDK placeholder replaced by folder as a JSON string.
std::string fillTsdkPlaceholder(std::string message, const std::string& folder);

}  // namespace vantle
