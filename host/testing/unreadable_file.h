#pragma once

// Tests of unreadable folders and files. Permission bits do not stop root, so under root the
// probe runs in a child process that has dropped to the "nobody" account.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace vantle::testing {

/// Makes path unreadable for the probe (mode 0). Under root the folders from `openUpTo` down to
/// path's parent are opened to everyone, so that only path itself is closed to "nobody".
inline void closeForProbe(const std::string& openUpTo, const std::string& path) {
  if (::geteuid() == 0) {
    for (std::string dir = path.substr(0, path.rfind('/')); dir.size() >= openUpTo.size();
         dir = dir.substr(0, dir.rfind('/'))) {
      ::chmod(dir.c_str(), 0755);
    }
  }
  ::chmod(path.c_str(), 0);
}

/// Runs probe and returns its text; under root it runs as "nobody" in a child process. Nothing
/// when the child could not run.
inline std::optional<std::string> runUnprivileged(const std::function<std::string()>& probe) {
  if (::geteuid() != 0) return probe();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string out = probe();
    const bool written =
        ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace vantle::testing
