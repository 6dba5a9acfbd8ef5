/*
 * Opens a TCP connection to a "host:port" string. connectTcp splits the address, resolves it with
 * getaddrinfo and tries each resolved address through connectOne. connectOne connects without
 * blocking so the time-out bounds the wait, then switches the socket back to blocking. The first
 * socket that connects is wrapped in PosixTcpStream, which owns the descriptor, retries calls
 * interrupted by signals and closes the descriptor only on destruction.
 */
#include "platform/linux/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vantle {
namespace {

class PosixTcpStream final : public TcpStream {
 public:
  explicit PosixTcpStream(int fd) : fd_(fd) {}
  ~PosixTcpStream() override { ::close(fd_); }

  bool writeAll(std::string_view bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. A
      // partial send loops on the remainder.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // Treating 0 as failure keeps the loop from spinning when nothing is sent.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  long read(char* buf, size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, size, 0);
      if (n < 0 && errno == EINTR) continue;
      // 0 is passed through unchanged and means the peer closed its side.
      return n < 0 ? -1 : static_cast<long>(n);
    }
  }

  // The descriptor stays open until destruction, so a concurrent read never meets a reused one.
  void shutdown() override {
    // call_once makes repeated or concurrent calls shut the socket down exactly once.
    std::call_once(shut_, [this] { ::shutdown(fd_, SHUT_RDWR); });
  }

 private:
  int fd_;
  std::once_flag shut_;
};

/// Splits "host:port" and "[v6]:port"; false when there is no port.
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
  // Splitting at the last colon keeps an IPv6 address whole: "[::1]:8080" gives "[::1]" and
  // "8080", and the brackets are then stripped to "::1".
  const size_t colon = address.rfind(':');
  // Rejects a missing or empty port, as in "host" or "host:".
  if (colon == std::string::npos || colon + 1 == address.size()) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // ":80" and "[]:80" both leave an empty host and are rejected.
  return !host.empty();
}

int connectOne(const addrinfo& ai, std::chrono::milliseconds timeout) {
  const int fd =
      ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // poll returns 0 on time-out. A writable socket can still have failed, so SO_ERROR reports the
    // outcome, such as a refused connection.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Blocking from here on: one reader task and one writer per connection.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::unique_ptr<TcpStream> connectTcp(const std::string& address,
                                      std::chrono::milliseconds timeout) {
  std::string host, port;
  if (!splitAddress(address, host, port)) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // AF_UNSPEC asks for both IPv4 and IPv6 results. A failed lookup gives nullptr.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return nullptr;
  std::unique_ptr<TcpStream> out;
  // Each address gets the full time-out, so an unreachable host with three addresses can take
  // three time-outs.
  for (const addrinfo* ai = list; ai && !out; ai = ai->ai_next) {
    if (const int fd = connectOne(*ai, timeout); fd >= 0)
      out = std::make_unique<PosixTcpStream>(fd);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace vantle
