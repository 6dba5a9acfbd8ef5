#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// SHA-256 of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

/// Whether s has the form the store gives object names: exactly 64 lower-case hex digits.
bool isObjectHash(std::string_view s);

}  // namespace vantle
