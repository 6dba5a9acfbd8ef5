/*
 * Holds idle or half-sent connections in an epoll set on one task, dispatching each once its next
 * request header can be seen, and closing it when the peer ends it or its deadline passes. admit
 * checks a connection at once and registers it only while its header is partial, in waiting_ by fd
 * and in byDeadline_ ordered by deadline; both change together under mu_, through takeLocked. run
 * waits until the earliest deadline, capped at one second, rechecks the sockets that signalled,
 * expires overdue ones, and calls dispatch outside the lock. Closing means dropping the last
 * shared_ptr, whose HeldConnection destructor closes the descriptor.
 */
#include "core/server/connection_gate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

namespace vantle {
namespace {

// More than any request line and headers this server is sent; a header longer still is handed
// on, for the HTTP library to refuse.
constexpr size_t kHeaderLookahead = 32 * 1024;
constexpr int kMaxEventsAtOnce = 64;
constexpr std::chrono::milliseconds kLongestWait{1000};

enum class Arrival { Partial, Header, Ended };

// Looks at what has arrived without taking it: the HTTP library reads it afterwards. A line
// feed may stand alone at line ends, as the library accepts.
Arrival arrivalOf(const HeldConnection& c) {
  // Bytes left over from the previous request go first and the peek fills only the rest, so the
  // pending text and the new bytes are searched together.
  std::array<char, kHeaderLookahead> buf;
  const size_t kept = std::min(c.pending.size(), buf.size());
  std::copy_n(c.pending.begin(), kept, buf.begin());
  ssize_t n = 0;
  if (kept < buf.size()) {
    do {
      n = ::recv(c.fd, buf.data() + kept, buf.size() - kept, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // EAGAIN means nothing new has arrived yet, not an end; any other error ends the connection.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Arrival::Ended;
  }
  const size_t size = kept + static_cast<size_t>(std::max<ssize_t>(n, 0));
  const std::string_view seen(buf.data(), size);
  // A full buffer counts as a header: for example, 40 KiB with no blank line is handed on so the
  // library refuses it, rather than the gate waiting forever.
  if (seen.find("\r\n\r\n") != std::string_view::npos ||
      seen.find("\n\n") != std::string_view::npos || size == buf.size()) {
    return Arrival::Header;
  }
  // recv returning 0 with room left in the buffer means the peer closed before finishing a header.
  return n == 0 && kept < buf.size() ? Arrival::Ended : Arrival::Partial;
}

}  // namespace

std::unique_ptr<ConnectionGate> ConnectionGate::start(Dispatch dispatch, size_t limit) {
  const int events = ::epoll_create1(EPOLL_CLOEXEC);
  if (events < 0) return nullptr;
  // The eventfd is in the set only so that stop() can end epoll_wait at once.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake;
  // On any failure, every descriptor opened so far is closed and the caller gets null.
  if (wake < 0 || ::epoll_ctl(events, EPOLL_CTL_ADD, wake, &ev) != 0) {
    if (wake >= 0) ::close(wake);
    ::close(events);
    return nullptr;
  }
  std::unique_ptr<ConnectionGate> gate(
      new ConnectionGate(std::move(dispatch), limit, events, wake));
  // The task gets a raw pointer; the destructor's stop() joins the task before the gate is freed.
  gate->task_ = std::thread([g = gate.get()] { g->run(); });
  return gate;
}

ConnectionGate::ConnectionGate(Dispatch dispatch, size_t limit, int events, int wake)
    : dispatch_(std::move(dispatch)), limit_(limit), events_(events), wake_(wake) {}

ConnectionGate::~ConnectionGate() {
  stop();
  ::close(wake_);
  ::close(events_);
}

void ConnectionGate::stop() {
  // Connections are moved out under the lock, and they close when closing goes out of scope, after
  // the task has been woken and joined.
  std::map<int, Waiting> closing;
  {
    std::lock_guard lock(mu_);
    // A second call, including the destructor's after an explicit stop, returns here without
    // joining again.
    if (stopped_) return;
    stopped_ = true;
    closing.swap(waiting_);
    byDeadline_.clear();
  }
  const uint64_t one = 1;
  // Wakes epoll_wait; the task then sees stopped_ and returns.
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  if (task_.joinable()) task_.join();
}

size_t ConnectionGate::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

void ConnectionGate::admit(std::shared_ptr<HeldConnection> connection, Clock::duration idle) {
  // A header already in view bypasses the epoll set entirely.
  switch (arrivalOf(*connection)) {
    case Arrival::Header:
      dispatch_(std::move(connection));
      return;
    // Returning drops the connection, which closes it.
    case Arrival::Ended:
      return;
    case Arrival::Partial:
      break;
  }
  std::shared_ptr<HeldConnection> evicted;
  std::lock_guard lock(mu_);
  // After stop, the connection is dropped here and so closed.
  if (stopped_) return;
  // At the limit the earliest deadline makes room, which is the longest waiter when all used the
  // same idle time. evicted is declared before the lock, so it closes only after the lock is
  // released.
  if (waiting_.size() >= limit_ && !byDeadline_.empty()) {
    evicted = takeLocked(byDeadline_.begin()->second);
  }
  const int fd = connection->fd;
  epoll_event ev{};
  // Edge-triggered: what arrives is only looked at, never taken, so the socket stays readable.
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  ev.data.fd = fd;
  // If the socket cannot be added, the connection is dropped and closed.
  if (::epoll_ctl(events_, EPOLL_CTL_ADD, fd, &ev) != 0) return;
  const auto deadline = Clock::now() + idle;
  waiting_[fd] = Waiting{std::move(connection), deadline};
  // Deadline and fd together form the key, so equal deadlines do not collide.
  byDeadline_.emplace(deadline, fd);
}

std::shared_ptr<HeldConnection> ConnectionGate::takeLocked(int fd) {
  const auto it = waiting_.find(fd);
  if (it == waiting_.end()) return nullptr;
  ::epoll_ctl(events_, EPOLL_CTL_DEL, fd, nullptr);
  byDeadline_.erase({it->second.deadline, fd});
  auto connection = std::move(it->second.connection);
  waiting_.erase(it);
  return connection;
}

void ConnectionGate::run() {
  std::array<epoll_event, kMaxEventsAtOnce> events;
  for (;;) {
    int timeoutMs;
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
      if (!byDeadline_.empty()) {
        // Waits until the earliest deadline, rounded up and kept between 0 and 1000 ms. For
        // example, 250.3 ms left waits 251 ms, and a deadline already past waits 0.
        wait = std::clamp(
            std::chrono::ceil<std::chrono::milliseconds>(byDeadline_.begin()->first - Clock::now()),
            std::chrono::milliseconds(0), kLongestWait);
      }
      timeoutMs = static_cast<int>(wait.count());
    }
    const int n = ::epoll_wait(events_, events.data(), kMaxEventsAtOnce, timeoutMs);
    // On EINTR, n is negative, so the loop below runs no times and only deadlines are checked.
    if (n < 0 && errno != EINTR) return;

    std::vector<std::shared_ptr<HeldConnection>> ready;
    std::vector<std::shared_ptr<HeldConnection>> closing;  // closed once the lock is released
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        // stop sets stopped_ before writing the eventfd, so a wake-up is always followed by the
        // return above and the eventfd is never read.
        if (fd == wake_) continue;
        const auto it = waiting_.find(fd);
        if (it == waiting_.end()) continue;
        // Edge-triggered events can come for bytes that still leave the header partial; those
        // connections stay waiting.
        switch (arrivalOf(*it->second.connection)) {
          case Arrival::Header:
            ready.push_back(takeLocked(fd));
            break;
          case Arrival::Ended:
            closing.push_back(takeLocked(fd));
            break;
          case Arrival::Partial:
            break;
        }
      }
      const auto now = Clock::now();
      // Overdue connections go in deadline order; one that completed its header in this same round
      // was already taken out above.
      while (!byDeadline_.empty() && byDeadline_.begin()->first <= now) {
        closing.push_back(takeLocked(byDeadline_.begin()->second));
      }
    }
    // Dispatch runs without the lock, so a dispatch that calls admit does not deadlock on mu_. The
    // closing connections are released at the end of the iteration, also unlocked.
    for (auto& c : ready) dispatch_(std::move(c));
  }
}

}  // namespace vantle
