#pragma once

// Reading JSON the host keeps in files or receives from other processes with a bound on nesting:
// a crafted document nested a hundred thousand levels deep parses, but copying, writing or
// freeing it recurses once per level and ends the process.

#include <nlohmann/json.hpp>
#include <string_view>

namespace vantle {

/// Deepest nesting of arrays and objects accepted; the host's own documents need a handful.
inline constexpr int kMaxJsonDepth = 64;

/// The parsed document; a discarded value when the text does not parse or nests deeper than
/// maxDepth (nothing of it is built then).
nlohmann::json parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth);

/// Whether a value built elsewhere nests no deeper than maxDepth; looked at without recursion.
bool nestsWithin(const nlohmann::json& value, int maxDepth = kMaxJsonDepth);

}  // namespace vantle
