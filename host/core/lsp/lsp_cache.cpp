/*
 * Derives the cache path from homeDir(), using appDataDir() only when the home folder is empty.
 */
#include "core/lsp/lsp_cache.h"

#include "core/common/app_data.h"
#include "core/common/paths.h"

namespace vantle {

std::string lspCacheDir() {
  const std::string home = homeDir();
  return home.empty() ? joinPath(appDataDir(), "lsp") : joinPath(home, ".viewer/lsp");
}

}  // namespace vantle
