#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/common/json_fields.h"

namespace vantle {

/// {"error": message}, the payload of every failed reply.
inline nlohmann::json errorPayload(const std::string& message) {
  return {{"error", message}};
}

}  // namespace vantle
