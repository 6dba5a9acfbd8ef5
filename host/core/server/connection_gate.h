#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/server/connection_stream.h"

namespace vantle {

/// Connections held at most while they wait for a request: far fewer than the common limit of
/// 1,024 descriptors, and far more than the windows, pages and companions on one desktop use.
inline constexpr size_t kMaxWaitingConnections = 256;

/// Holds connections, without a task each, until the header of their next request has arrived,
/// then hands them on. A connection that stays silent or half-sent past its idle time is closed,
/// and at the limit the one waiting longest makes room: clients that open connections and send
/// nothing can neither take the tasks that serve requests nor use up the descriptors.
class ConnectionGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Dispatch = std::function<void(std::shared_ptr<HeldConnection>)>;

  /// Starts the gate's task; nothing when the system has no event queue to spare.
  static std::unique_ptr<ConnectionGate> start(Dispatch dispatch, size_t limit);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  /// Dispatches the connection once its next request header is complete (at once when it is
  /// already), or closes it when the peer ends it, or when idle has passed first.
  void admit(std::shared_ptr<HeldConnection> connection, Clock::duration idle);
  /// Closes every waiting connection and ends the task; connections admitted later are closed.
  void stop();
  size_t waiting() const;

 private:
  struct Waiting {
    std::shared_ptr<HeldConnection> connection;
    Clock::time_point deadline;
  };

  ConnectionGate(Dispatch dispatch, size_t limit, int events, int wake);
  void run();
  // Removes fd from the waiting set; the caller closes it by letting go of the connection.
  std::shared_ptr<HeldConnection> takeLocked(int fd);

  const Dispatch dispatch_;
  const size_t limit_;
  const int events_;  // epoll
  const int wake_;    // eventfd that ends the wait for events
  mutable std::mutex mu_;
  std::map<int, Waiting> waiting_;
  std::set<std::pair<Clock::time_point, int>> byDeadline_;
  bool stopped_ = false;
  std::thread task_;
};

}  // namespace vantle
