#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lsp/install_tools.h"
#include "core/lsp/server_link.h"
#include "platform/child_process.h"
#include "platform/tcp_stream.h"

namespace vantle {

/// The platform's process and connection services, as the language services take them.
struct LspPlatformServices {
  std::function<std::unique_ptr<ChildProcess>(const std::vector<std::string>& argv,
                                              const std::string& cwd,
                                              const std::vector<std::string>& env)>
      startProcess;
  std::function<std::unique_ptr<TcpStream>(const std::string& address,
                                           std::chrono::milliseconds timeout)>
      connectTcp;
  std::function<bool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout, const std::function<bool()>& cancelled)>
      runToEnd;
};

/// Servers started or reached through the platform's services.
LspLaunchers lspLaunchersOver(const LspPlatformServices& services);
/// Installers run and ports probed through the platform's services.
LspInstallTools lspInstallToolsOver(const LspPlatformServices& services);

}  // namespace vantle
