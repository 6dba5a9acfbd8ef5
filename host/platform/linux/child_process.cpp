/*
 * Starts programs with posix_spawn, each in a new process group of its own, in one of two ways:
 * wired to pipes for a running conversation (startChildProcess, wrapped in PosixChildProcess) or
 * with /dev/null streams and run to its end under a deadline and a cancel check (runChildToEnd).
 * Both ways share spawnWith, which sets the standard descriptors, working folder, signal defaults
 * and group. Kills target the negative pid, that is the whole group, and every child that started
 * is reaped with waitpid.
 */
#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace vantle {
namespace {

// How often a run with a time-out looks at its child.
constexpr std::chrono::milliseconds kRunPollInterval{20};

/// argv and envp arrays over strings that stay alive with it.
struct CStrings {
  explicit CStrings(const std::vector<std::string>& items) : store(items) {
    // The pointers are taken only after store is fully built, so no later growth moves the
    // strings; the trailing nullptr ends the array as posix_spawn requires.
    for (std::string& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  std::vector<std::string> store;
  std::vector<char*> ptrs;
};

/// Starts a child in a process group of its own with the three descriptors as its standard
/// streams; -1 when it cannot be started.
pid_t spawnWith(const std::vector<std::string>& argv, const std::string& cwd,
                const std::vector<std::string>& env, int in, int out, int err) {
  if (argv.empty()) return -1;
  // Writes to a server that has gone must fail, not end the window.
  static const bool ignoredSigpipe = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignoredSigpipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends were made with O_CLOEXEC, so only these duplicates on 0, 1 and 2 survive into
  // the child.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child's own pid its group id, which is what kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  CStrings args(argv);
  CStrings vars(env);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.ptrs.data(), vars.ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns an error number instead of setting errno; callers only see -1.
  return rc == 0 ? pid : -1;
}

long readFrom(int fd, char* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    // An interrupted read is retried; 0 (end of stream) and positive counts are passed on as they
    // are.
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, int in, int out, int err)
      : pid_(pid), in_(in), out_(out), err_(err) {}
  ~PosixChildProcess() override {
    // Killing first keeps wait from blocking on a child that still runs; the descriptors are
    // closed only after it has been reaped.
    kill();
    wait();
    ::close(in_);
    ::close(out_);
    ::close(err_);
  }

  bool writeInput(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes is taken as failure so the loop cannot spin forever.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  long readOutput(char* buf, size_t size) override { return readFrom(out_, buf, size); }
  long readErrors(char* buf, size_t size) override { return readFrom(err_, buf, size); }

  // The whole group: a server's helpers would otherwise keep its pipes open.
  void kill() override {
    std::call_once(killed_, [this] { ::kill(-pid_, SIGKILL); });
  }

  void wait() override {
    std::lock_guard lock(waitMu_);
    // reaped_ under the mutex makes later or concurrent calls return at once instead of calling
    // waitpid on a pid already reaped.
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  const pid_t pid_;
  const int in_, out_, err_;  // kept open until destruction so no reader meets a reused one
  std::once_flag killed_;
  std::mutex waitMu_;
  bool reaped_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> startChildProcess(const std::vector<std::string>& argv,
                                                const std::string& cwd,
                                                const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return nullptr;
  }
  const pid_t pid = spawnWith(argv, cwd, env, in[0], out[1], err[1]);
  // The parent closes the child's ends, so reading out[0] or err[0] sees end of stream once the
  // child and its group have closed their copies.
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixChildProcess>(pid, in[1], out[0], err[0]);
}

bool runChildToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout, const std::function<bool()>& cancelled) {
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return false;
  const pid_t pid = spawnWith(argv, "", env, devNull, devNull, devNull);
  ::close(devNull);
  if (pid < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Success only for a normal exit with status 0; death by a signal counts as failure.
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // r == 0 means still running; any error other than EINTR ends the run as failure.
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    // Deadline and cancellation are checked once per 20 ms pass, so either is noticed up to about
    // 20 ms late.
    std::this_thread::sleep_for(kRunPollInterval);
  }
}

}  // namespace vantle
