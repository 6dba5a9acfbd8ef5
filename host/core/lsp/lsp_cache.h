#pragma once

#include <string>

namespace vantle {

/// The language-server cache shared with the companion: ~/.viewer/lsp, or "lsp" in the
/// application data folder when the home folder is unknown.
std::string lspCacheDir();

}  // namespace vantle
