/*
 * Starts programs detached from the host through posix_spawn and reads the running executable's
 * path from /proc/self/exe. startDetachedProcess builds a null-terminated argv, points the three
 * standard streams at /dev/null, makes the child lead a new session with an empty signal mask and
 * default handling for SIGPIPE, SIGINT and SIGTERM, and hands the new pid to a detached thread
 * that waits for it.
 */
#include "core/net/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

// The child gets the host's environment as it is.
extern char** environ;

namespace vantle {

std::optional<pid_t> startDetachedProcess(const std::vector<std::string>& argv, bool searchPath,
                                          std::error_code* err) {
  if (argv.empty()) {
    // An empty argv spawns nothing and reports invalid_argument.
    if (err != nullptr) *err = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into the caller's strings, which stay alive through the spawn call;
  // posix_spawn takes char* const[], hence the const_cast.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Inherited pipes would keep a caller that reads our output waiting for the child's end.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The host ignores SIGPIPE and may block signals in threads; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and default-signal settings only take effect when their flags are set; SETSID puts
  // the child in a session of its own, away from the host's terminal and process group.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // posix_spawnp looks args[0] up in PATH; posix_spawn uses it as a path.
  const int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                            : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno, so rc itself becomes the
    // error code.
    if (err != nullptr) *err = std::error_code(rc, std::system_category());
    return std::nullopt;
  }
  // The thread keeps its own copy of the pid and retries waitpid only on EINTR, stopping on
  // success or on any other error.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::optional<std::string> runningExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink neither null-terminates nor reports truncation, so a result that fills the whole
  // 4096-byte buffer may be cut off and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace vantle
