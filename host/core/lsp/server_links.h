#pragma once

#include "core/lsp/install_tools.h"
#include "core/lsp/server_link.h"

namespace vantle {

/// Servers started as child processes of the platform (in a process group of their own, so
/// stopping one ends its helpers too) or reached over TCP.
LspLaunchers platformLspLaunchers();
/// Installers run as child processes with their output discarded; ports probed over TCP.
LspInstallTools platformLspInstallTools();

}  // namespace vantle
