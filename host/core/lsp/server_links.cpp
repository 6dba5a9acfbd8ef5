/*
 * Connects the platform's process and TCP layers to the language-server interfaces. Servers start
 * as background child processes with all three standard streams piped, wrapped as ProcessLink;
 * servers reached by address are wrapped as TcpLink. Installers are spawned with no stdio modes
 * set and polled every 100 ms until they exit, pass their deadline or are cancelled. Port probes
 * open a connection and drop it at once.
 */
#include "core/lsp/server_links.h"

#include <algorithm>

#include "platform/linux/tcp_client.h"
#include "platform/process.h"

namespace vantle {
namespace {

// How often a running installer is checked for its time-out and for cancellation.
constexpr std::chrono::milliseconds kInstallPollInterval{100};

class ProcessLink final : public LspServerLink {
 public:
  explicit ProcessLink(std::unique_ptr<ChildProcess> p) : p_(std::move(p)) {}
  // The result of ChildProcess::write is inverted, so a falsy result from it counts as success
  // here.
  bool write(std::string_view bytes) override { return !p_->write(bytes); }
  long read(char* buf, size_t size) override { return readFrom(OutputStream::Stdout, buf, size); }
  long readErrors(char* buf, size_t size) override {
    return readFrom(OutputStream::Stderr, buf, size);
  }
  void waitExit() override { p_->wait(); }
  // Killed first: a writer blocked on a server that stopped reading holds the input's lock.
  void stop() override {
    p_->kill();
    p_->closeStdin();
  }

 private:
  // A read error gives -1 and an empty read gives 0, the end of the stream; otherwise the bytes
  // are copied into buf, never more than size.
  long readFrom(OutputStream stream, char* buf, size_t size) {
    const ProcessRead r = p_->read(stream, size);
    if (r.error) return -1;
    if (r.bytes.empty()) return 0;
    const size_t n = std::min(size, r.bytes.size());
    std::copy_n(r.bytes.data(), n, buf);
    return static_cast<long>(n);
  }
  std::unique_ptr<ChildProcess> p_;
};

class TcpLink final : public LspServerLink {
 public:
  explicit TcpLink(std::unique_ptr<TcpStream> s) : s_(std::move(s)) {}
  bool write(std::string_view bytes) override { return s_->writeAll(bytes); }
  long read(char* buf, size_t size) override { return s_->read(buf, size); }
  // Returning 0 tells the error reader that the stream has ended, so it stops at once.
  long readErrors(char*, size_t) override { return 0; }
  void waitExit() override {}
  // Shutting the stream down unblocks a read that is waiting in another thread.
  void stop() override { s_->shutdown(); }

 private:
  std::unique_ptr<TcpStream> s_;
};

}  // namespace

// Each launcher returns nullptr when the platform call fails, so callers see "nothing" rather than
// a broken link.
LspLaunchers platformLspLaunchers() {
  LspLaunchers l;
  l.startProcess = [](const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env) -> std::unique_ptr<LspServerLink> {
    ProcessSpec launch;
    launch.argv = argv;
    launch.env = env;
    launch.cwd = cwd;
    launch.stdinMode = StdioMode::Pipe;
    launch.stdoutMode = StdioMode::Pipe;
    launch.stderrMode = StdioMode::Pipe;
    // Background start is what gives the server a process group of its own, so stopping it also
    // ends its helpers.
    launch.background = true;
    ProcessStart started = spawnProcess(launch);
    if (!started.process) return nullptr;
    return std::make_unique<ProcessLink>(std::move(started.process));
  };
  l.connectTcp = [](const std::string& address,
                    std::chrono::milliseconds timeout) -> std::unique_ptr<LspServerLink> {
    auto s = connectTcp(address, timeout);
    return s ? std::make_unique<TcpLink>(std::move(s)) : nullptr;
  };
  return l;
}

LspInstallTools platformLspInstallTools() {
  LspInstallTools t;
  t.run = [](const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, std::chrono::milliseconds timeout,
             const std::function<bool()>& cancelled) {
    ProcessSpec launch;
    // The program comes first in argv, followed by the installer's arguments.
    launch.argv = {program};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = env;
    launch.background = true;
    ProcessStart started = spawnProcess(launch);
    if (!started.process) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Waits at most one poll interval. A process that exits counts as success only with an exit
      // code of 0, so an exit without a code fails.
      if (const auto exit = started.process->wait(kInstallPollInterval)) {
        return exit->code && *exit->code == 0;
      }
      // The deadline and cancellation are checked only between waits, so either is noticed within
      // about 100 ms. An empty cancelled function is never called.
      if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) {
        started.process->kill();
        // Waiting after the kill collects the child before the function reports failure.
        started.process->wait();
        return false;
      }
    }
  };
  t.probeTcp = [](const std::string& address, std::chrono::milliseconds timeout) {
    // The connection only shows that something accepts on that port; it is closed again at once.
    return connectTcp(address, timeout) != nullptr;
  };
  return t;
}

}  // namespace vantle
