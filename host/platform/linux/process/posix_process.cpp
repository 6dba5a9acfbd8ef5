// Child processes on POSIX: posix_spawn with pipes, a process group per child, reaped only when
// its handle goes, so that a signal never reaches a recycled process id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace vantle {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How much nicer than this process background children run (nice(1)'s default step).
constexpr int kBackgroundNiceStep = 10;

// How often a bounded wait looks whether the child has ended.
constexpr milliseconds kWaitPollSlice{10};

std::error_code lastError() {
  return {errno, std::generic_category()};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close on exec; the child's copy is placed by dup2, which clears the flag.
struct Pipe {
  int read = -1;
  int write = -1;
  std::error_code open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return lastError();
    read = fds[0];
    write = fds[1];
    return {};
  }
  void close() {
    closeFd(read);
    closeFd(write);
  }
};

ProcessExit decodeExit(const siginfo_t& info) {
  ProcessExit out;
  if (info.si_code == CLD_EXITED) out.code = info.si_status;
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) out.signal = info.si_status;
  return out;
}

// Writes with SIGPIPE blocked in this thread and any pending one consumed, so a vanished reader
// is an error value even in a process that has not ignored the signal.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const bool wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  // A reader gone mid-write raises the signal also when the write returns the bytes it got through.
  if (!wasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    const timespec zero{0, 0};
    while (::sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}

  ~PosixChild() override {
    {
      std::lock_guard lock(inMu_);
      closeFd(in_);
    }
    if (!wait(milliseconds(0))) {
      kill(false);
      wait(std::nullopt);
    }
    reap();
    closeFd(out_);
    closeFd(err_);
  }

  pid_t pid() const override { return pid_; }

  std::error_code write(std::string_view bytes) override {
    std::lock_guard lock(inMu_);
    if (in_ < 0) return std::make_error_code(std::errc::broken_pipe);
    while (!bytes.empty()) {
      const ssize_t n = writeWithoutSigpipe(in_, bytes.data(), bytes.size());
      if (n < 0) return lastError();
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  void closeStdin() override {
    std::lock_guard lock(inMu_);
    closeFd(in_);
  }

  ProcessRead read(OutputStream stream, size_t maxBytes,
                   std::optional<milliseconds> timeout) override {
    ProcessRead out;
    const int fd = stream == OutputStream::Stdout ? out_ : err_;
    if (fd < 0) {
      out.error = std::make_error_code(std::errc::bad_file_descriptor);
      return out;
    }
    if (maxBytes == 0) return out;
    pollfd p{fd, POLLIN, 0};
    const int waitMs = timeout ? static_cast<int>(std::max<int64_t>(0, timeout->count())) : -1;
    int ready;
    do {
      ready = ::poll(&p, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
      out.error = lastError();
      return out;
    }
    if (ready == 0) return out;
    out.bytes.resize(maxBytes);
    ssize_t n;
    do {
      n = ::read(fd, out.bytes.data(), maxBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      out.error = lastError();
      n = 0;
    }
    out.bytes.resize(static_cast<size_t>(n));
    out.eof = n == 0 && !out.error;
    return out;
  }

  std::error_code kill(bool terminate) override {
    std::lock_guard lock(reapMu_);
    if (reaped_) return {};
    // The child leads its own process group; helpers it started go with it, also after the child
    // itself has ended: unreaped, it keeps the group's id from being reused.
    if (::kill(-pid_, terminate ? SIGTERM : SIGKILL) == 0) return {};
    if (exit_) return {};
    if (::kill(pid_, terminate ? SIGTERM : SIGKILL) == 0) return {};
    return lastError();
  }

  std::optional<ProcessExit> wait(std::optional<milliseconds> timeout) override {
    const auto deadline =
        timeout ? steady_clock::now() + *timeout : steady_clock::time_point::max();
    for (;;) {
      {
        std::lock_guard lock(reapMu_);
        if (exit_) return exit_;
        // Observed, not reaped: the zombie holds the id until the handle goes.
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid_) {
          exit_ = decodeExit(info);
          return exit_;
        }
        if (r < 0 && errno != EINTR) {
          exit_ = ProcessExit{};  // reaped elsewhere: the end is known, its status is not
          reaped_ = true;
          return exit_;
        }
      }
      const auto now = steady_clock::now();
      if (now >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::min<steady_clock::duration>(kWaitPollSlice, deadline - now));
    }
  }

 private:
  // Once the child has ended: from then on its id may pass to another process.
  void reap() {
    std::lock_guard lock(reapMu_);
    if (reaped_) return;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  const pid_t pid_;
  std::mutex inMu_;
  int in_;
  int out_;
  int err_;
  std::mutex reapMu_;
  std::optional<ProcessExit> exit_;
  bool reaped_ = false;
};

// Adds the action for one standard stream; the child's end of a pipe lands on target.
int placeStream(posix_spawn_file_actions_t& actions, StdioMode mode, int target, int childEnd) {
  switch (mode) {
    case StdioMode::Null:
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                              target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case StdioMode::Pipe:
      return posix_spawn_file_actions_adddup2(&actions, childEnd, target);
    case StdioMode::Inherit:
      return 0;
  }
  return EINVAL;
}

// Lowers a just started child's priority. It leads a process group and a session of its own:
// the group's niceness covers the helpers it may have started already (later ones inherit it),
// and where the scheduler shares the CPU between sessions first (autogroup), the session's own
// niceness is what keeps it from taking half the processor. Best effort: a system without
// either still runs the child.
void lowerPriority(pid_t pid) {
  errno = 0;
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  const int nice = std::min(ours + kBackgroundNiceStep, 19);
  ::setpriority(PRIO_PGRP, static_cast<id_t>(pid), nice);
  std::ofstream autogroup("/proc/" + std::to_string(pid) + "/autogroup");
  if (autogroup) autogroup << nice;
}

struct Started {
  pid_t pid = 0;
  std::error_code error;
};

Started startChild(const ProcessSpec& launch, Pipe& in, Pipe& out, Pipe& err) {
  Started result;
  if (launch.argv.empty()) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  for (auto [mode, pipe] : {std::pair{launch.stdinMode, &in}, std::pair{launch.stdoutMode, &out},
                            std::pair{launch.stderrMode, &err}}) {
    if (mode != StdioMode::Pipe) continue;
    if (auto ec = pipe->open()) {
      result.error = ec;
      return result;
    }
  }
  std::vector<char*> args;
  args.reserve(launch.argv.size() + 1);
  for (const auto& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (launch.env) {
    envp.reserve(launch.env->size() + 1);
    for (const auto& e : *launch.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int rc = placeStream(actions, launch.stdinMode, STDIN_FILENO, in.read);
  if (rc == 0) rc = placeStream(actions, launch.stdoutMode, STDOUT_FILENO, out.write);
  if (rc == 0) rc = placeStream(actions, launch.stderrMode, STDERR_FILENO, err.write);
  // Descriptors of ours that lack close-on-exec (sockets of libraries) stay out of the child.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0 && !launch.cwd.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  }
  // The host ignores SIGPIPE and may block signals in threads; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) {
    char** env = launch.env ? envp.data() : environ;
    rc = launch.searchPath ? posix_spawnp(&result.pid, args[0], &actions, &attr, args.data(), env)
                           : posix_spawn(&result.pid, args[0], &actions, &attr, args.data(), env);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0 && launch.background) lowerPriority(result.pid);
  // The child's ends belong to the child alone, or the reader would never see end of file.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (rc != 0) {
    in.close();
    out.close();
    err.close();
    result.error = std::error_code(rc, std::generic_category());
  }
  return result;
}

}  // namespace

ProcessStart spawnProcess(const ProcessSpec& launch) {
  Pipe in, out, err;
  const Started started = startChild(launch, in, out, err);
  if (started.error) return {nullptr, started.error};
  return {std::make_unique<PosixChild>(started.pid, in.write, out.read, err.read), {}};
}

DetachedStart startDetachedProcess(const std::vector<std::string>& argv, bool searchPath) {
  ProcessSpec launch;
  launch.argv = argv;
  launch.searchPath = searchPath;
  Pipe in, out, err;
  const Started started = startChild(launch, in, out, err);
  if (started.error) return {std::nullopt, started.error};
  std::thread([pid = started.pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {started.pid, {}};
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> runningExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

void raiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace vantle
