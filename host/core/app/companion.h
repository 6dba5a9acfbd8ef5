#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "core/app/embedded_files.h"

namespace vantle {

/// Name of the file, beside the extracted companion, that holds the absolute path of the host
/// executable that wrote it; the companion starts that host.
inline constexpr const char* kHostPathFileName = "host_path.txt";

/// Makes sure the companion exists on disk and returns the normalized path of its main launcher
/// "vantle". A companion installed in "bin" beside the executable is used as it is. Otherwise
/// every embedded "cli_bin/" file is written (atomically, mode 0755) to ~/.viewer/bin, or to
/// the application data folder's "bin" without a home folder, together with host_path.txt.
/// Files that cannot be written are skipped; the path is returned all the same.
std::string ensureExtractedCLI();

/// The same with every input given (for tests): the running executable, the embedded files, the
/// home folder and the application data folder.
std::string ensureExtractedCLIFrom(const std::string& exePath, std::span<const EmbeddedFile> files,
                                   const std::string& home, const std::string& appData);

/// Reply of "getMcpOnboardingInfo": {"cliPath", "lastClientName" (string or null),
/// "lastConnectedAt" (integer, 0 when unknown)} from last_mcp_client.json.
nlohmann::json mcpOnboardingInfo(const std::string& cliPath);

}  // namespace vantle
