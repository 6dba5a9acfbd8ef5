#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// A running language server as a session sees it: bytes both ways and the server's end. Either
/// a child process (its standard input, output and error) or a TCP connection.
class LspServerLink {
 public:
  virtual ~LspServerLink() = default;
  /// Writes all bytes to the server; false on any failure.
  virtual bool write(std::string_view bytes) = 0;
  /// Blocks for the server's next output bytes: the count read, 0 at the end, -1 on an error.
  virtual long read(char* buf, size_t size) = 0;
  /// The same for the server's error output; 0 at once when there is none (TCP).
  virtual long readErrors(char* buf, size_t size) = 0;
  /// Blocks until the process has exited; returns at once for a connection.
  virtual void waitExit() = 0;
  /// Closes the input (the connection) and kills the process, which unblocks every read and
  /// waitExit. Idempotent, any thread.
  virtual void stop() = 0;
};

/// How the manager reaches the operating system; main wires the platform's implementations.
struct LspLaunchers {
  /// Starts argv[0] with the rest as arguments in folder cwd with exactly env; nothing when it
  /// cannot be started.
  std::function<std::unique_ptr<LspServerLink>(const std::vector<std::string>& argv,
                                               const std::string& cwd,
                                               const std::vector<std::string>& env)>
      startProcess;
  /// Connects to "host:port" within the time-out; nothing when that fails.
  std::function<std::unique_ptr<LspServerLink>(const std::string& address,
                                               std::chrono::milliseconds timeout)>
      connectTcp;
};

}  // namespace vantle
