#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// "<key>_<first 10 hex digits of the SHA-256 of the normalized root>": one id per (language,
/// project), whatever spelling of the root the caller used.
std::string lspSessionId(std::string_view rootPath, std::string_view serverKey);

}  // namespace vantle
