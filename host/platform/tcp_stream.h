#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace vantle {

/// A connected TCP stream (to a language server that listens rather than being started).
class TcpStream {
 public:
  virtual ~TcpStream() = default;
  /// Sends all bytes; false on any failure.
  virtual bool writeAll(std::string_view bytes) = 0;
  /// Blocks for the next bytes: the count, 0 at the end of the stream, -1 on an error.
  virtual long read(char* buf, size_t size) = 0;
  /// Ends the connection both ways, which unblocks a read in progress. Idempotent, any thread.
  virtual void shutdown() = 0;
};

}  // namespace vantle
