#include "testing/lsp_launchers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/linux/tcp_client.h"

namespace vantle::testing {
namespace {

struct Argv {
  explicit Argv(const std::vector<std::string>& items) : store(items) {
    for (auto& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  std::vector<std::string> store;
  std::vector<char*> ptrs;
};

class ProcessLink final : public LspServerLink {
 public:
  ProcessLink(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  ~ProcessLink() override {
    stop();
    waitExit();
    ::close(in_);
    ::close(out_);
    ::close(err_);
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  long read(char* buf, size_t size) override { return readFd(out_, buf, size); }
  long readErrors(char* buf, size_t size) override { return readFd(err_, buf, size); }
  void waitExit() override {
    std::lock_guard lock(waitMu_);
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  void stop() override {
    std::call_once(stopped_, [this] { ::kill(-pid_, SIGKILL); });
  }

 private:
  static long readFd(int fd, char* buf, size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, buf, size);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? -1 : static_cast<long>(n);
    }
  }
  pid_t pid_;
  int in_, out_, err_;
  std::once_flag stopped_;
  std::mutex waitMu_;
  bool reaped_ = false;
};

class TcpLink final : public LspServerLink {
 public:
  explicit TcpLink(std::unique_ptr<TcpStream> s) : s_(std::move(s)) {}
  bool write(std::string_view bytes) override { return s_->writeAll(bytes); }
  long read(char* buf, size_t size) override { return s_->read(buf, size); }
  long readErrors(char*, size_t) override { return 0; }
  void waitExit() override {}
  void stop() override { s_->shutdown(); }

 private:
  std::unique_ptr<TcpStream> s_;
};

pid_t spawnIn(const std::vector<std::string>& argv, const std::string& cwd,
              const std::vector<std::string>& env, int in, int out, int err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  Argv a(argv), e(env);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &fa, &attr, a.ptrs.data(), e.ptrs.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

LspLaunchers lspLaunchers() {
  // A server that dies makes writes to its input fail; they must fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  LspLaunchers l;
  l.startProcess = [](const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env) -> std::unique_ptr<LspServerLink> {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return nullptr;
    const pid_t pid = spawnIn(argv, cwd, env, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      return nullptr;
    }
    return std::make_unique<ProcessLink>(pid, in[1], out[0], err[0]);
  };
  l.connectTcp = [](const std::string& address,
                    std::chrono::milliseconds timeout) -> std::unique_ptr<LspServerLink> {
    auto s = connectTcp(address, timeout);
    return s ? std::make_unique<TcpLink>(std::move(s)) : nullptr;
  };
  return l;
}

LspInstallTools lspInstallTools() {
  LspInstallTools t;
  t.run = [](const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, std::chrono::milliseconds timeout,
             const std::function<bool()>& cancelled) {
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawnIn(argv, "", env, devNull, devNull, devNull);
    ::close(devNull);
    if (pid < 0) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (std::chrono::steady_clock::now() > end || cancelled()) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  t.probeTcp = [](const std::string& address, std::chrono::milliseconds timeout) {
    return connectTcp(address, timeout) != nullptr;
  };
  return t;
}

}  // namespace vantle::testing
