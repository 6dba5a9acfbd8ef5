#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle {

// Fields of JSON objects from outside (bridge parameters, request bodies, stored records). A field
// of another JSON type than expected counts as absent, as does a field of something not an object.

inline std::string stringField(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline bool boolField(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline std::optional<double> numberField(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace vantle
