/*
 * Hashing the normalized root lets every spelling of one project folder give the same id, while
 * the key prefix keeps languages apart.
 */
#include "core/lsp/session_id.h"

#include "core/common/paths.h"
#include "core/store/sha256.h"

namespace vantle {

namespace {
constexpr size_t kSessionHashDigits = 10;
}

std::string lspSessionId(std::string_view rootPath, std::string_view serverKey) {
  return std::string(serverKey) + "_" + sha256Hex(normPath(rootPath)).substr(0, kSessionHashDigits);
}

}  // namespace vantle
