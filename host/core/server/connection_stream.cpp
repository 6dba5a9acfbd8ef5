/*
 * Wraps a HeldConnection as the byte stream the HTTP library reads and writes, with poll-based
 * timeouts on non-blocking calls. The stream starts with the connection's leftover pending bytes
 * and reads further input in 16 KiB chunks into the same buffer. On destruction it hands back to
 * pending whatever it has not passed on, so bytes of a following request survive between streams
 * and the gate sees them. Reads stop at the earlier of the read timeout and a fixed deadline;
 * writes have only the timeout.
 */
#include "core/server/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantle {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

using SocketNameFn = int (*)(int, sockaddr*, socklen_t*);

void addressOf(int fd, SocketNameFn name, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ip.clear();
  port = 0;
  // On failure the outputs stay an empty ip and port 0, as they also do for address families other
  // than IPv4 and IPv6.
  if (name(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

}  // namespace

// shutdown ends the connection for the peer even if another descriptor still refers to the socket.
HeldConnection::~HeldConnection() {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

ConnectionStream::ConnectionStream(HeldConnection& connection, Clock::time_point readDeadline,
                                   std::chrono::microseconds readTimeout,
                                   std::chrono::microseconds writeTimeout)
    : connection_(connection),
      readDeadline_(readDeadline),
      readTimeout_(readTimeout),
      writeTimeout_(writeTimeout),
      buffer_(std::move(connection.pending)) {
  // Clearing makes the moved-from string certainly empty; the destructor refills it.
  connection.pending.clear();
}

ConnectionStream::~ConnectionStream() {
  // For example, a 300-byte chunk of which the library used 120 leaves 180 bytes, the start of the
  // next request, in pending.
  connection_.pending = buffer_.substr(used_);
}

bool ConnectionStream::waitFor(short events, std::chrono::microseconds timeout,
                               Clock::time_point deadline) const {
  for (;;) {
    // The poll time is the smaller of the timeout and what is left until the deadline, recomputed
    // after each EINTR so that retries never pass the deadline.
    const auto left = std::min<Clock::duration>(timeout, deadline - Clock::now());
    if (left <= Clock::duration::zero()) return false;
    pollfd p{connection_.fd, events, 0};
    // Rounded up, so a wait under 1 ms still polls for 1 ms rather than 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const int n = ::poll(&p, 1, static_cast<int>(ms));
    if (n < 0 && errno == EINTR) continue;
    // An error or hang-up counts as ready: the next call reports it.
    return n > 0;
  }
}

bool ConnectionStream::is_readable() const {
  // Buffered bytes count as readable without polling.
  return used_ < buffer_.size() || waitFor(POLLIN, readTimeout_, readDeadline_);
}

bool ConnectionStream::is_writable() const {
  if (!waitFor(POLLOUT, writeTimeout_, Clock::time_point::max())) return false;
  // Still there: nothing to read is as good as a byte waiting; only an end or an error is not.
  char byte;
  const ssize_t n = ::recv(connection_.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (used_ == buffer_.size()) {
    // A wait and a recv happen only when the buffer is used up; a timeout returns -1.
    if (!waitFor(POLLIN, readTimeout_, readDeadline_)) return -1;
    buffer_.resize(kReadChunk);
    used_ = 0;
    ssize_t n;
    do {
      n = ::recv(connection_.fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // On end or error the buffer is emptied, so used_ of 0 equals its size and the next read polls
    // anew.
    buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n <= 0) return n;
  }
  // Copies at most what is buffered, so a larger request gets a short read.
  const size_t n = std::min(size, buffer_.size() - used_);
  std::memcpy(ptr, buffer_.data() + used_, n);
  used_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  for (;;) {
    // Writes have no deadline, only writeTimeout_ for each wait.
    if (!waitFor(POLLOUT, writeTimeout_, Clock::time_point::max())) return -1;
    const ssize_t n = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // EINTR and a full send buffer retry after the next wait; a partial count is returned as it
    // is.
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return n;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  addressOf(connection_.fd, ::getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  addressOf(connection_.fd, ::getsockname, ip, port);
}

}  // namespace vantle
