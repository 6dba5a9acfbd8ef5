#pragma once

// The language services' real processes and connections, for tests.

#include "core/lsp/server_links.h"

namespace vantle::testing {

/// The Linux process and TCP services.
LspPlatformServices linuxLspServices();
inline LspLaunchers lspLaunchers() {
  return lspLaunchersOver(linuxLspServices());
}
inline LspInstallTools lspInstallTools() {
  return lspInstallToolsOver(linuxLspServices());
}

}  // namespace vantle::testing
