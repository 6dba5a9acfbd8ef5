#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle {

// A parameter of another JSON type than expected counts as absent.

inline std::string paramString(const nlohmann::json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline bool paramBool(const nlohmann::json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

inline std::optional<double> paramNumber(const nlohmann::json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

/// {"error": message}, the payload of every failed reply.
inline nlohmann::json errorPayload(const std::string& message) {
  return {{"error", message}};
}

}  // namespace vantle
