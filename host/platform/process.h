#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantle {

/// Where one standard stream of a child goes.
enum class StdioMode {
  Null,     // /dev/null
  Pipe,     // a pipe to this process: write() for input, read() for output
  Inherit,  // this process's own stream
};

/// Everything a child process starts with.
struct ProcessSpec {
  /// argv[0] is the program: an absolute path, or with searchPath a bare name looked up in PATH.
  std::vector<std::string> argv;
  bool searchPath = false;
  /// The whole environment as "NAME=value" entries; nothing: this process's environment.
  std::optional<std::vector<std::string>> env;
  /// Working folder in the platform's form; "": this process's.
  std::string cwd;
  StdioMode stdinMode = StdioMode::Null;
  StdioMode stdoutMode = StdioMode::Null;
  StdioMode stderrMode = StdioMode::Null;
  /// Background work (language servers, their installers): the child and what it starts get a
  /// smaller share of the CPU than this process, so a server chewing on a large file just
  /// opened does not take the processor from the window scrolling it.
  bool background = false;
};

/// The child's output streams that can be piped.
enum class OutputStream { Stdout, Stderr };

/// One read: bytes, or the end of the stream (eof), or a failure (error). An empty result that is
/// neither means the time-out passed.
struct ProcessRead {
  std::string bytes;
  bool eof = false;
  std::error_code error;
};

/// How a child ended: its exit code, or the signal that ended it.
struct ProcessExit {
  std::optional<int> code;
  std::optional<int> signal;
};

/// A running child. Its stdin, stdout and stderr ends are independent: one task may write while
/// others read each output and another waits or kills. The child runs in a session and process
/// group of its own, with default signal handling and no descriptors of ours beyond its three
/// standard streams. Destroying the handle closes its pipes and, when the child is still running,
/// kills its process group and reaps it, so no zombie stays behind.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  virtual pid_t pid() const = 0;
  /// Writes every byte to the child's piped stdin. A child that closed its input (or has ended)
  /// yields broken_pipe; the caller's process is never ended by a signal for it.
  virtual std::error_code write(std::string_view bytes) = 0;
  /// Closes the piped stdin, so the child reads end of input. Idempotent.
  virtual void closeStdin() = 0;
  /// Up to maxBytes from a piped output, waiting at most timeout (nothing: without limit). Ends
  /// with eof when every holder of the pipe's other end (the child, its children) has closed it.
  virtual ProcessRead read(OutputStream stream, size_t maxBytes,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
  /// Signals the child's process group: terminate asks politely, otherwise it is killed. Helpers
  /// still in the group are reached also after the child itself has ended.
  virtual std::error_code kill(bool terminate = false) = 0;
  /// Waits for the child to end, at most timeout (nothing: without limit). Nothing when the
  /// time-out passed first. Later calls return the same exit. The ended child is reaped when the
  /// handle is destroyed, so its id cannot pass to another process before.
  virtual std::optional<ProcessExit> wait(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

/// A started child, or the reason it could not start (a missing program, a missing working
/// folder, no descriptors left...).
struct ProcessStart {
  std::unique_ptr<ChildProcess> process;
  std::error_code error;
};

/// Starts a child as the launch request says.
ProcessStart spawnProcess(const ProcessSpec& launch);

/// Starts a program with its standard streams on /dev/null and forgets it: the child is reaped in
/// the background. Returns its process id, or the reason it could not start.
struct DetachedStart {
  std::optional<pid_t> pid;
  std::error_code error;
};
DetachedStart startDetachedProcess(const std::vector<std::string>& argv, bool searchPath);

/// Lifts this process's soft limit of open descriptors to its hard limit: every connection,
/// watched folder and child pipe takes one, and the common soft limit of 1,024 is soon reached.
void raiseOpenFileLimit();

/// This process's environment as "NAME=value" entries, to extend for a child.
std::vector<std::string> currentEnvironment();

/// Absolute path of the running executable; nothing when it cannot be found.
std::optional<std::string> runningExecutablePath();

}  // namespace vantle
