#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace vantle {

/// An accepted loopback connection between its requests: the socket, and whatever arrived past
/// the end of the last request (a pipelined next one). Closes the socket when it goes.
struct HeldConnection {
  explicit HeldConnection(int socket) : fd(socket) {}
  ~HeldConnection();
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  const int fd;
  std::string pending;
  size_t requestsServed = 0;
};

/// The HTTP library's view of one request on a held connection. Every wait is bounded by the
/// library's read or write time-out, and reading the whole request by a deadline, so that a
/// client sending a byte now and then cannot keep a connection task for ever. What is read past
/// the request stays with the connection.
class ConnectionStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionStream(HeldConnection& connection, Clock::time_point readDeadline,
                   std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout);
  /// Hands the bytes read and not yet used back to the connection.
  ~ConnectionStream() override;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return connection_.fd; }

 private:
  bool waitFor(short events, std::chrono::microseconds timeout, Clock::time_point deadline) const;

  HeldConnection& connection_;
  const Clock::time_point readDeadline_;
  const std::chrono::microseconds readTimeout_;
  const std::chrono::microseconds writeTimeout_;
  std::string buffer_;  // read from the socket, not yet handed to the library
  size_t used_ = 0;
};

}  // namespace vantle
