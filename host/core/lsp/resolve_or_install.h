#pragma once

#include <string>
#include <vector>

#include "core/lsp/install_tools.h"

namespace vantle {

/// A language server's launch command: an executable and its arguments, or the TCP form
/// {"tcp://", "host:port"}; empty when no server can be had.
using LspLaunchCommand = std::vector<std::string>;

/// Finds the server for a key as the catalogue says (cache, project, search path, a listening
/// TCP server) and, when none is there and the catalogue knows how, installs it into the cache
/// and looks again. An installation attempt is bracketed by the statuses "installing" (with the
/// catalogue's text) and "ready"; lookups that fail before one begins report nothing. Unknown
/// keys give the empty command. May take minutes; call it off the window thread, without locks.
LspLaunchCommand resolveOrInstall(const std::string& serverKey, const std::string& normRoot,
                                  const LspInstallTools& tools);

/// The Java server unpacked in the cache folder serverFolder (directly or under
/// "extension/server"), started through java with a data folder of its own per project; empty
/// when no launcher jar is there.
LspLaunchCommand buildWinBundledJdtlsCommand(const std::string& cacheDir,
                                             const std::string& serverFolder,
                                             const std::string& normRoot, const std::string& java);

/// The Java server's data folder for a project (created): cache "jdtls-data/<12 hex>".
std::string jdtlsDataDir(const std::string& cacheDir, const std::string& normRoot);

/// Runs an installer under the enriched environment plus extra entries (a later entry for a
/// name wins), with a time-out.
bool runHiddenInstall(const LspInstallTools& tools, const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, std::chrono::milliseconds timeout);

}  // namespace vantle
