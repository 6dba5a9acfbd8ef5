/*
 * Keeps one lspSession per id in sessions_, guarded by mu_, and links resolution, launching,
 * per-session threads and idle retirement. EnsureSession resolves a launch command, with one
 * resolution per server key at a time shared through installing_. spawnSession then starts a
 * process or opens a TCP connection and registers the session. startThreads runs the session's
 * threads through runThread, which counts them so the destructor can wait for every one. A session
 * is reported closed by endSession while still registered, or by idleLoop; DisposeAll reports
 * nothing. Close sets stopping_, which refuses new sessions and cancels installs.
 */
#include "core/lsp/native_lsp_manager.h"

#include "core/common/paths.h"
#include "core/lsp/project_warmup.h"
#include "core/lsp/session_id.h"
#include "core/lsp/tool_environment.h"

namespace vantle {
namespace {

// A launch command whose first element is exactly this names a server reached over TCP, with the
// address in its second element.
constexpr std::string_view kTcpScheme = "tcp://";
// After a server process exits, its last output may still be in the pipes: give the readers this
// long to pass it on before the session is reported closed.
constexpr std::chrono::milliseconds kReaderDrainGrace{500};

}  // namespace

NativeLSPManager::NativeLSPManager(Callbacks callbacks, Platform platform,
                                   std::chrono::milliseconds idleDuration)
    : callbacks_(std::move(callbacks)),
      platform_(std::move(platform)),
      idleDuration_(idleDuration) {
  // Installer status goes straight to the caller's onStatus, if set.
  platform_.tools.onStatus = [this](const std::string& key, const std::string& status,
                                    const std::string& detail) {
    if (callbacks_.onStatus) callbacks_.onStatus(key, status, detail);
  };
  // Reads stopping_ under mu_, so installers see cancellation once Close has begun.
  platform_.tools.cancelled = [this] {
    std::lock_guard lock(mu_);
    return stopping_;
  };
  // Started last, after every member idleLoop uses is set.
  idleThread_ = std::thread([this] { idleLoop(); });
}

// Long enough for a cancelled installer to be killed and reaped.
constexpr std::chrono::seconds kCloseInstallWait{3};

NativeLSPManager::~NativeLSPManager() {
  Close();
  // Close set stopping_ and woke idleLoop, so this join returns.
  idleThread_.join();
  std::unique_lock lock(threadsMu_);
  // Session threads are detached and capture this, so members must live until every counted thread
  // has finished.
  threadsCv_.wait(lock, [this] { return liveThreads_ == 0; });
}

void NativeLSPManager::runThread(std::function<void()> work) {
  {
    std::lock_guard lock(threadsMu_);
    // Counted before the thread exists, so the destructor cannot see zero while a thread is being
    // started.
    ++liveThreads_;
  }
  const auto done = [this] {
    std::lock_guard lock(threadsMu_);
    if (--liveThreads_ == 0) threadsCv_.notify_all();
  };
  try {
    std::thread([w = std::move(work), done] {
      try {
        w();
      } catch (...) {
        // A session's thread must never take the window down.
      }
      done();
    }).detach();
  } catch (const std::system_error&) {
    done();
  }
}

NativeLSPManager::Ensured NativeLSPManager::EnsureSession(const std::string& rootPath,
                                                          const std::string& serverKey) {
  // Empty inputs give an empty id and no session.
  if (rootPath.empty() || serverKey.empty()) return {};
  const std::string root = normPath(rootPath);
  const std::string id = lspSessionId(root, serverKey);
  std::unique_lock lock(mu_);
  // After Close no session is made, but the id is still returned.
  if (stopping_) return {id, false};
  // A registered but closed session is replaced, not reused.
  if (const auto it = sessions_.find(id); it != sessions_.end() && !it->second->isClosed()) {
    bumpIdleLocked(id);
    return {id, true};
  }
  LspLaunchCommand command;
  // installing_ is keyed by server key alone, so concurrent requests for that key wait on one
  // resolution and take its command.
  if (const auto it = installing_.find(serverKey); it != installing_.end()) {
    // Another request resolves this language already: share its outcome.
    std::shared_future<LspLaunchCommand> pending = it->second;
    lock.unlock();
    // get blocks without mu_ until the resolver sets the value.
    command = pending.get();
  } else {
    std::promise<LspLaunchCommand> promise;
    installing_.emplace(serverKey, promise.get_future().share());
    lock.unlock();
    try {
      // Resolution may install and take minutes, so it runs without mu_.
      command = platform_.resolve(serverKey, root, platform_.tools);
    } catch (...) {
      // A throwing resolver counts as an empty command, so waiters are still released.
      command.clear();
    }
    lock.lock();
    installing_.erase(serverKey);
    // Close waits on installedCv_ for installing_ to empty.
    if (installing_.empty()) installedCv_.notify_all();
    lock.unlock();
    // Set after the entry is erased: waiters already holding the future get this command, and
    // later requests resolve again.
    promise.set_value(command);
  }
  // An empty command means no server was found or installed.
  if (command.empty()) return {id, false};
  return spawnSession(id, serverKey, root, command);
}

NativeLSPManager::Ensured NativeLSPManager::spawnSession(const std::string& id,
                                                         const std::string& key,
                                                         const std::string& root,
                                                         const LspLaunchCommand& command) {
  {
    std::lock_guard lock(mu_);
    // mu_ was released during resolution, so stopping_ and the registry are checked again before
    // launching.
    if (stopping_) return {id, false};
    if (const auto it = sessions_.find(id); it != sessions_.end() && !it->second->isClosed()) {
      bumpIdleLocked(id);
      return {id, true};
    }
  }
  // command is non-empty here, because EnsureSession returns earlier for an empty one.
  const bool isTcp = command.front() == kTcpScheme;
  std::unique_ptr<LspServerLink> link;
  if (isTcp) {
    if (command.size() >= 2 && platform_.launchers.connectTcp) {
      // The second element is dialled with kLspTcpDialTimeout, 600 ms.
      link = platform_.launchers.connectTcp(command[1], kLspTcpDialTimeout);
    }
  } else if (platform_.launchers.startProcess) {
    link = platform_.launchers.startProcess(command, root, enrichedLspEnv().env);
  }
  // A missing launcher or a failed launch leaves link null.
  if (!link) return {id, false};
  auto session = std::make_shared<lspSession>(id, key, root, std::move(link));
  bool lost = false;
  bool refused = false;
  {
    std::lock_guard lock(mu_);
    // Checked a third time, since the launch ran without mu_.
    if (stopping_) {
      refused = true;
    } else if (const auto it = sessions_.find(id);
               it != sessions_.end() && !it->second->isClosed()) {
      // Another spawn for this id finished first: keep that one, stop this server.
      lost = true;
      bumpIdleLocked(id);
    } else {
      sessions_[id] = session;
      bumpIdleLocked(id);
    }
  }
  // A server launched but not registered is stopped and reaped here. A lost race still reports
  // available, because the other session serves the id.
  if (lost || refused) {
    session->stop();
    session->waitExit();
    return {id, lost};
  }
  // A TCP session has no process, so it gets no error or exit thread.
  startThreads(session, !isTcp);
  return {id, true};
}

void NativeLSPManager::startThreads(const std::shared_ptr<lspSession>& session, bool isProcess) {
  auto readerDone = std::make_shared<std::promise<void>>();
  auto errorsDone = std::make_shared<std::promise<void>>();
  std::shared_future<void> readerFinished = readerDone->get_future().share();
  std::shared_future<void> errorsFinished = errorsDone->get_future().share();
  runThread([this, session, readerDone, isProcess] {
    // session here names the enclosing lambda's copy, which lives as long as readLoop runs.
    session->readLoop([this, &session](std::string message) {
      if (callbacks_.onMessage) callbacks_.onMessage(session->sessionID, std::move(message));
    });
    // Tells the exit watcher that all output has been passed on.
    readerDone->set_value();
    // Over TCP, the end of output ends the session.
    if (!isProcess) endSession(session);
  });
  runThread([this, session] {
    // Only a write failure on an open session ends it here; false means stop already ran.
    if (session->writeLoop()) endSession(session);
  });
  if (!isProcess) return;
  runThread([session, errorsDone] {
    session->errorLoop();
    errorsDone->set_value();
  });
  // Waits for the process to exit, then gives both readers one shared deadline, 500 ms in total,
  // before ending the session.
  runThread([this, session, readerFinished, errorsFinished] {
    session->waitExit();
    const auto until = std::chrono::steady_clock::now() + kReaderDrainGrace;
    readerFinished.wait_until(until);
    errorsFinished.wait_until(until);
    endSession(session);
  });
}

bool NativeLSPManager::unregister(const std::shared_ptr<lspSession>& session) {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(session->sessionID);
  // Comparing pointers keeps an old session's threads from removing a newer session registered
  // under the same id.
  if (it == sessions_.end() || it->second != session) return false;
  sessions_.erase(it);
  // Wakes idleLoop so it recomputes its next deadline without this session.
  idleCv_.notify_all();
  return true;
}

void NativeLSPManager::endSession(const std::shared_ptr<lspSession>& session) {
  // endSession may run from several threads of one session; only the call that unregisters it
  // reports it closed, so it is reported once.
  const bool wasRegistered = unregister(session);
  session->stop();
  if (wasRegistered && callbacks_.onSessionClosed) {
    callbacks_.onSessionClosed(session->sessionID, session->stderrTail());
  }
}

void NativeLSPManager::Send(const std::string& sessionId, std::string message) {
  std::shared_ptr<lspSession> session;
  {
    std::lock_guard lock(mu_);
    if (const auto it = sessions_.find(sessionId); it != sessions_.end()) {
      session = it->second;
      // Sending counts as use, so the idle deadline moves.
      bumpIdleLocked(sessionId);
    }
  }
  // send runs without mu_, since it may look up the TSDK folder on disk.
  if (session && session->send(std::move(message))) return;
  if (session) {
    // A refused send, when the session is closed or over its queue limit, ends the session and
    // reports it only if it is still registered.
    endSession(session);
    return;
  }
  // An unknown id is reported closed with empty detail.
  if (callbacks_.onSessionClosed) callbacks_.onSessionClosed(sessionId, "");
}

void NativeLSPManager::WarmupProject(const std::string& rootPath) {
  if (rootPath.empty()) return;
  runThread([this, rootPath] {
    // Keys come from the normalised root, and EnsureSession normalises the path it is given on its
    // own.
    for (const std::string& key : detectProjectServerKeys(normPath(rootPath))) {
      {
        std::lock_guard lock(mu_);
        // Stops between keys once Close has begun, so no further installs start.
        if (stopping_) return;
      }
      EnsureSession(rootPath, key);
    }
  });
}

void NativeLSPManager::Close() {
  {
    std::unique_lock lock(mu_);
    // Set first so running installers see cancellation and EnsureSession refuses new sessions.
    stopping_ = true;
    idleCv_.notify_all();
    // Waits at most kCloseInstallWait, 3 s. The wait releases mu_ so resolvers can erase their
    // entries.
    installedCv_.wait_for(lock, kCloseInstallWait, [this] { return installing_.empty(); });
  }
  DisposeAll();
}

void NativeLSPManager::DisposeAll() {
  std::unordered_map<std::string, std::shared_ptr<lspSession>> all;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the registry under mu_ while stops run outside it. The sessions' threads
    // later find them unregistered and report nothing.
    all.swap(sessions_);
  }
  idleCv_.notify_all();
  for (auto& [id, session] : all) session->stop();
}

std::vector<std::string> NativeLSPManager::sessionIds() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const auto& [id, session] : sessions_) {
    // A closed session can stay registered until its threads unregister it, so it is filtered out
    // here.
    if (!session->isClosed()) ids.push_back(id);
  }
  return ids;
}

// The caller holds mu_; an unknown id is ignored.
void NativeLSPManager::bumpIdleLocked(const std::string& id) {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second->idleDeadline = std::chrono::steady_clock::now() + idleDuration_;
  idleCv_.notify_all();
}

void NativeLSPManager::idleLoop() {
  // mu_ is held except while expired sessions are stopped and while waiting.
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<lspSession>> expired;
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // Each session is bumped under the same lock that registers it, so its deadline is set
      // before this loop can see it.
      if (it->second->idleDeadline <= now) {
        expired.push_back(it->second);
        // Removed under mu_ first, so the session's own threads later find it unregistered and do
        // not report it again.
        it = sessions_.erase(it);
      } else {
        next = std::min(next, it->second->idleDeadline);
        ++it;
      }
    }
    if (!expired.empty()) {
      // Stopped and reported without mu_, as callbacks run with no lock held.
      lock.unlock();
      for (const auto& session : expired) {
        session->stop();
        if (callbacks_.onSessionClosed) callbacks_.onSessionClosed(session->sessionID, "");
      }
      lock.lock();
      // Rescans, since time has passed and the registry may have changed while unlocked.
      continue;
    }
    // With no sessions, waits until a bump, an unregister or Close wakes it.
    if (next == std::chrono::steady_clock::time_point::max()) {
      idleCv_.wait(lock);
    } else {
      idleCv_.wait_until(lock, next);
    }
  }
}

}  // namespace vantle
