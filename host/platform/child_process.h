#pragma once

#include <cstddef>
#include <string_view>

namespace vantle {

/// A started child process with pipes to its standard input, output and error. Destroying it
/// kills the process (and the processes it started) if it still runs, and reaps it.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  /// Writes all bytes to the standard input; false on any failure (the process has gone).
  virtual bool writeInput(std::string_view bytes) = 0;
  /// Blocks for the next bytes of standard output: the count, 0 at the end, -1 on an error.
  virtual long readOutput(char* buf, size_t size) = 0;
  /// The same for standard error.
  virtual long readErrors(char* buf, size_t size) = 0;
  /// Kills the process and every process of its group, which ends its pipes. Idempotent.
  virtual void kill() = 0;
  /// Blocks until the process has exited; safe from several threads.
  virtual void wait() = 0;
};

}  // namespace vantle
