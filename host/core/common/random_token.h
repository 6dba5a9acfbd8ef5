#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// 32 lower-case hexadecimal digits made from 16 bytes of the system's cryptographic random
/// source, high nibble first; "" when the random source fails.
std::string randomHexToken();

/// Whether a presented token equals the expected one. The time taken does not depend on where
/// they differ; an empty expected token never matches.
bool tokensEqual(std::string_view expected, std::string_view presented);

}  // namespace vantle
