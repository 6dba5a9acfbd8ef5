#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// SHA-256 of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

/// SHA-256 of a file's bytes, read in pieces; empty when the file cannot be read.
std::string sha256FileHex(const std::string& path);

/// Whether s has the form the store gives object names: exactly 64 lower-case hex digits.
bool isObjectHash(std::string_view s);

}  // namespace vantle
