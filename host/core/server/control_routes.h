#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace vantle {

/// Header that carries a window's control token on every control route and "/ping".
inline constexpr const char* kControlTokenHeader = "X-Viewer-Token";

/// What a control route answers: a status and a JSON body, {"ok": true} unless told otherwise.
struct ControlReply {
  int status = 200;
  nlohmann::json body = {{"ok", true}};

  /// 400 with {"ok": false, "error": message}: the request itself was wrong.
  static ControlReply badRequest(const std::string& message) {
    return {400, {{"ok", false}, {"error", message}}};
  }
};

/// One control route: the raw request body in, the reply out. Runs on the connection's task and
/// may block (calls to other windows); whatever it throws is answered as an internal error.
using ControlHandler = std::function<ControlReply(const std::string& body)>;

/// The control routes a server is given, by exact path ("/name": letters and "-" only). They
/// answer any method, and only requests that carry the server's control token.
using ControlRoutes = std::map<std::string, ControlHandler, std::less<>>;

}  // namespace vantle
