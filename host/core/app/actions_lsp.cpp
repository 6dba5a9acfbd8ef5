// Language servers for the page: sessions on demand, messages relayed in arrival order.
#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/lsp/native_lsp_manager.h"

namespace vantle {

void registerLspActions(ActionTable& table) {
  // Missing rootPath or serverKey, or no manager, leaves ensured as constructed; the bridge test
  // expects that to be an empty sessionId with available false.
  table["lspEnsureSession"] = {
      RunOn::Task, nullptr, [](ViewerWinApp& app, const BridgeRequest& req) {
        const std::string root = stringField(req.params, "rootPath");
        const std::string key = stringField(req.params, "serverKey");
        NativeLSPManager::Ensured ensured;
        if (!root.empty() && !key.empty() && app.lspManager != nullptr) {
          ensured = app.lspManager->EnsureSession(root, key);
        }
        // The reply always reports success; the page learns whether a server is there from
        // "available", not from ok.
        app.sendCallback(req.id, true,
                         {{"sessionId", ensured.sessionId}, {"available", ensured.available}});
      }};
  // In arrival order: the server must see the page's messages as the page sent them.
  table["lspSend"] = {RunOn::InOrder,
                      [](const nlohmann::json& params) {
                        // Empty sessionId or message fails this check, and the bridge test expects
                        // such messages dropped with no event.
                        return !stringField(params, "sessionId").empty() &&
                               !stringField(params, "message").empty();
                      },
                      [](ViewerWinApp& app, const BridgeRequest& req) {
                        // Without a manager the message is dropped; lspSend never sends a
                        // callback.
                        if (app.lspManager == nullptr) return;
                        app.lspManager->Send(stringField(req.params, "sessionId"),
                                             stringField(req.params, "message"));
                      }};
}

/// The manager's callbacks as the page's three events.
NativeLSPManager::Callbacks lspEventCallbacks(ViewerWinApp& app) {
  NativeLSPManager::Callbacks c;
  // Every callback keeps a reference to app, so app must outlive the manager; the test fixture
  // detaches and destroys the manager first.
  c.onMessage = [&app](const std::string& sessionId, std::string message) {
    app.emitEvent("lspMessage", {{"sessionId", sessionId}, {"message", std::move(message)}});
  };
  c.onStatus = [&app](const std::string& key, const std::string& status,
                      const std::string& detail) {
    app.emitEvent("lspStatus", {{"serverKey", key}, {"status", status}, {"detail", detail}});
  };
  c.onSessionClosed = [&app](const std::string& sessionId, const std::string& detail) {
    nlohmann::json payload = {{"sessionId", sessionId}};
    // With an empty detail the event carries only sessionId, exactly what the unknown-session test
    // compares against.
    if (!detail.empty()) payload["detail"] = detail;
    app.emitEvent("lspSessionClosed", payload);
  };
  return c;
}

}  // namespace vantle
