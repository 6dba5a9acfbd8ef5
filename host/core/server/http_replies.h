#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vantle {

/// JSON with <, > and & escaped, then a line feed: the form of every control reply.
void writeJSON(httplib::Response& res, int status, const nlohmann::json& payload);

/// A plain text reply.
void writeText(httplib::Response& res, int status, const std::string& text);

}  // namespace vantle
