#pragma once

#include <string>
#include <vector>

#include "core/lsp/install_tools.h"
#include "core/lsp/lsp_catalogue.h"

namespace vantle {

enum class DownloadResult {
  Installed,
  NotAttempted,  // no pinned digest, or curl or the unpacker missing: nothing was run
  DownloadFailed,
  DigestMismatch,  // the package was deleted unopened
  ExtractFailed,
};

/// Fetches d.url with curl into the cache, compares the file's SHA-256 with the pinned one and
/// only then unpacks it into the cache folder d.dest. The package file is always removed; on a
/// mismatch the destination is not even created. onStart runs once just before curl starts.
DownloadResult installVerifiedDownload(const LspDownload& d, const std::string& cacheDir,
                                       const std::vector<std::string>& env,
                                       const std::string& searchPath, const LspInstallTools& tools,
                                       const std::function<void()>& onStart);

}  // namespace vantle
