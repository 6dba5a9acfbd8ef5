#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle {

/// Serializes a JSON value so that it can be pasted verbatim into script source: invalid UTF-8
/// becomes U+FFFD, and U+2028, U+2029, "<", ">" and "&" are written as \u escapes.
/// Returns nothing when the value cannot be serialized.
std::optional<std::string> encodeJsonForScript(const nlohmann::json& value);

}  // namespace vantle
