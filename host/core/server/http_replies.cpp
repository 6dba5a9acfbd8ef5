/*
 * Writes a status and body into a library response, as JSON or as plain text.
 */
#include "core/server/http_replies.h"

#include "core/common/json_script.h"

namespace vantle {

void writeJSON(httplib::Response& res, int status, const nlohmann::json& payload) {
  const auto text = encodeJsonForScript(payload);
  res.status = status;
  // If encoding fails, a fixed error body goes out instead, keeping the status asked for.
  res.set_content(text.value_or(R"({"ok":false,"error":"encoding failed"})") + "\n",
                  "application/json; charset=utf-8");
}

void writeText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace vantle
