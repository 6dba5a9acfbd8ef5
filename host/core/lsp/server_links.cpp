#include "core/lsp/server_links.h"

namespace vantle {
namespace {

class ProcessLink final : public LspServerLink {
 public:
  explicit ProcessLink(std::unique_ptr<ChildProcess> p) : p_(std::move(p)) {}
  bool write(std::string_view bytes) override { return p_->writeInput(bytes); }
  long read(char* buf, size_t size) override { return p_->readOutput(buf, size); }
  long readErrors(char* buf, size_t size) override { return p_->readErrors(buf, size); }
  void waitExit() override { p_->wait(); }
  void stop() override { p_->kill(); }

 private:
  std::unique_ptr<ChildProcess> p_;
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

}  // namespace

LspLaunchers lspLaunchersOver(const LspPlatformServices& services) {
  LspLaunchers l;
  l.startProcess = [start = services.startProcess](
                       const std::vector<std::string>& argv, const std::string& cwd,
                       const std::vector<std::string>& env) -> std::unique_ptr<LspServerLink> {
    auto p = start ? start(argv, cwd, env) : nullptr;
    return p ? std::make_unique<ProcessLink>(std::move(p)) : nullptr;
  };
  l.connectTcp = [connect = services.connectTcp](
                     const std::string& address,
                     std::chrono::milliseconds timeout) -> std::unique_ptr<LspServerLink> {
    auto s = connect ? connect(address, timeout) : nullptr;
    return s ? std::make_unique<TcpLink>(std::move(s)) : nullptr;
  };
  return l;
}

LspInstallTools lspInstallToolsOver(const LspPlatformServices& services) {
  LspInstallTools t;
  t.run = [run = services.runToEnd](
              const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, std::chrono::milliseconds timeout,
              const std::function<bool()>& cancelled) {
    if (!run) return false;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env, timeout, cancelled);
  };
  t.probeTcp = [connect = services.connectTcp](const std::string& address,
                                               std::chrono::milliseconds timeout) {
    return connect && connect(address, timeout) != nullptr;
  };
  return t;
}

}  // namespace vantle
