#pragma once

// Real processes and connections for the language-service tests.

#include "core/lsp/install_tools.h"
#include "core/lsp/server_link.h"

namespace vantle::testing {

/// Starts real processes and opens real TCP connections.
LspLaunchers lspLaunchers();
/// Runs real installers (and probes real ports).
LspInstallTools lspInstallTools();

}  // namespace vantle::testing
