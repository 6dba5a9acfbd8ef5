#include <nlohmann/json.hpp>

#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/common/json_input.h"
#include "core/common/json_script.h"
#include "core/common/locale.h"
#include "core/common/messages.h"
#include "core/common/paths.h"
#include "core/common/tasks.h"

namespace vantle {
namespace {

// Action names outside this byte range are ignored before any comparison.
constexpr size_t kMinActionBytes = 7;
constexpr size_t kMaxActionBytes = 25;

constexpr std::string_view kNotJsonError = "the request is not valid JSON in UTF-8";

std::optional<BridgeRequest> decodeEnvelope(const nlohmann::json& doc) {
  if (!doc.is_object()) return std::nullopt;
  BridgeRequest req;
  if (const auto it = doc.find("id"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    req.id = it->get<std::string>();
  }
  const auto action = doc.find("action");
  if (action == doc.end() || !action->is_string()) return std::nullopt;
  req.action = action->get<std::string>();
  req.params = nlohmann::json::object();
  if (const auto it = doc.find("params"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    req.params = *it;
  }
  return req;
}

// Parameters that name files or folders, in any action.
constexpr const char* kPathParams[] = {"path",         "rootPath",  "filePath", "oldPath",
                                       "newName",      "parentDir", "name",     "trashPath",
                                       "originalPath", "root",      "fileName"};

// A NUL byte would cut the path short at the system call, so the action would touch another file
// than the one it names.
bool hasCutPath(const nlohmann::json& params) {
  for (const char* key : kPathParams) {
    const auto it = params.find(key);
    if (it != params.end() && it->is_string() && hasNulByte(it->get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

// Single quote and backslash are the only characters that could end the quoted id early.
std::string escapeId(const std::string& id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  return out;
}

}  // namespace

void runBridgeAction(const ActionEntry& entry, ViewerWinApp& app, const BridgeRequest& req) {
  try {
    entry.run(app, req);
  } catch (...) {
    // The page would otherwise wait for the reply for ever.
    try {
      app.sendCallback(req.id, false,
                       errorPayload(winErrMsg(resolveAppLocale(), "operationFailed")));
    } catch (...) {
    }
  }
}

void ViewerWinApp::receiveFromPage(std::string raw) {
  const uint64_t ticket = arrivals.take();
  spawnTask([this, r = std::move(raw), ticket] { handleBridgeMessageAt(r, ticket); });
}

void ViewerWinApp::handleBridgeMessage(const std::string& raw) {
  handleBridgeMessageAt(raw, arrivals.take());
}

void ViewerWinApp::handleBridgeMessageAt(const std::string& raw, uint64_t ticket) {
  // Every ticket is settled, whatever becomes of the message; ordered work settles with its own.
  struct Settle {
    ArrivalOrder& order;
    uint64_t ticket;
    std::function<void()> work;
    ~Settle() { order.settle(ticket, std::move(work)); }
  } settle{arrivals, ticket, nullptr};
  const JsonInput input = parseJsonInput(raw);
  if (input.value.is_discarded()) {
    // Text that is not JSON (ill-formed UTF-8, a lone surrogate in a saved file) cannot run, but
    // a page that numbered its request still waits for the answer.
    sendCallback(leadingStringField(raw, "id"), false, errorPayload(std::string(kNotJsonError)));
    return;
  }
  auto req = decodeEnvelope(input.value);
  if (!req || req->action.empty()) return;
  if (input.tooDeep) {
    // Its deep parts were left out, so it cannot run; the page still learns why.
    sendCallback(req->id, false, errorPayload(std::string(kJsonTooDeepError)));
    return;
  }
  if (req->action.size() < kMinActionBytes || req->action.size() > kMaxActionBytes) return;
  const ActionTable& table = bridgeActionTable();
  const auto it = table.find(req->action);
  if (it == table.end()) return;
  const ActionEntry& entry = it->second;
  if (entry.check && !entry.check(req->params)) return;
  if (hasCutPath(req->params)) {
    sendCallback(req->id, false, errorPayload(winErrMsg(resolveAppLocale(), "invalidPath")));
    return;
  }
  switch (entry.runOn) {
    case RunOn::InOrder:
      settle.work = [this, &entry, r = std::move(*req)] { runBridgeAction(entry, *this, r); };
      break;
    case RunOn::Inline:
      runBridgeAction(entry, *this, *req);
      break;
    case RunOn::Ui:
      dispatchToUi([this, &entry, r = std::move(*req)] { runBridgeAction(entry, *this, r); });
      break;
    case RunOn::Task:
      spawnTask([this, &entry, r = std::move(*req)] { runBridgeAction(entry, *this, r); });
      break;
  }
}

void ViewerWinApp::sendCallback(const std::string& id, bool ok, nlohmann::json payload) {
  if (id.empty() || wv.load() == nullptr) return;
  const auto data = encodeJsonForScript(payload);
  if (data) sendEncodedCallback(id, ok, *data);
}

void ViewerWinApp::sendEncodedCallback(const std::string& id, bool ok,
                                       std::string_view payloadJson) {
  if (id.empty() || wv.load() == nullptr) return;
  std::string script = "window.__nativeCallback && window.__nativeCallback('";
  script.reserve(script.size() + id.size() + payloadJson.size() + 40);
  script += escapeId(id);
  script += "', ";
  script += ok ? "true" : "false";
  script += ", ({\"data\":";
  script += payloadJson;
  script += "}).data);";
  dispatchToUi([this, s = std::move(script)] {
    if (WebViewHost* view = wv.load()) view->eval(s);
  });
}

void ViewerWinApp::emitEvent(const std::string& event, const nlohmann::json& payload) {
  if (wv.load() == nullptr) return;
  const auto data = encodeJsonForScript(payload);
  if (!data) return;
  std::string script = "window.__onNativeEvent && window.__onNativeEvent('";
  script += event;
  script += "', ";
  script += *data;
  script += ");";
  dispatchToUi([this, s = std::move(script)] {
    if (WebViewHost* view = wv.load()) view->eval(s);
  });
}

}  // namespace vantle
