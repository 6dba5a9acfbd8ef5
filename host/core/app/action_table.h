#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "core/lsp/native_lsp_manager.h"

namespace vantle {

class ViewerWinApp;

/// One decoded bridge message. An empty id means fire-and-forget: no reply is ever sent.
struct BridgeRequest {
  std::string id;
  std::string action;
  nlohmann::json params;  // always an object
};

/// Where an action runs: in the message's own task, queued to the UI thread, in a new task, or
/// in the message's own task once every earlier page message has been decoded and every earlier
/// InOrder action has run (for traffic whose order the page relies on).
enum class RunOn { Inline, Ui, Task, InOrder };

struct ActionEntry {
  RunOn runOn = RunOn::Task;
  /// Dispatcher check: when it fails nothing at all happens.
  std::function<bool(const nlohmann::json& params)> check;
  std::function<void(ViewerWinApp& app, const BridgeRequest& req)> run;
};

using ActionTable = std::unordered_map<std::string, ActionEntry>;

/// Runs one action. A handler must never take the process down: one that throws is answered, when
/// the page asked for a reply, with a failure carrying the localized "Operation failed" text.
void runBridgeAction(const ActionEntry& entry, ViewerWinApp& app, const BridgeRequest& req);

/// Every action the host accepts. Built once.
const ActionTable& bridgeActionTable();

// Each feature adds its own rows.
void registerAppActions(ActionTable& table);
void registerTimelineActions(ActionTable& table);
void registerTourActions(ActionTable& table);
void registerFileActions(ActionTable& table);
void registerWindowActions(ActionTable& table);
void registerOnboardingActions(ActionTable& table);
void registerLspActions(ActionTable& table);

/// The language-server manager's callbacks as the events "lspMessage", "lspStatus" and
/// "lspSessionClosed" (the latter with "detail": the server's last error lines, when it left
/// any).
NativeLSPManager::Callbacks lspEventCallbacks(ViewerWinApp& app);

/// Brings the window after this one (ascending process id, wrapping) to the front.
void cycleNextWindow(ViewerWinApp& app);

}  // namespace vantle
