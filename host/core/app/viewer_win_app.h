#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/app/arrival_order.h"
#include "core/instances/instance_routing.h"
#include "platform/dialogs.h"
#include "platform/shell_actions.h"
#include "platform/web_view_host.h"

namespace vantle {

class NativeLSPManager;

/// The window's state, one per process, alive until exit. Replies and events reach the page only
/// through sendCallback and emitEvent, which may be called from any task.
class ViewerWinApp : public LocalWindow {
 public:
  /// Collaborators that live in other layers, wired once at start-up before the window exists.
  /// Unset hooks are skipped.
  struct Hooks {
    /// Shows target in the window that has it, binds it here when unbound, or starts a window.
    std::function<void(const std::string& target, bool focus)> openOrFocusAcrossInstances;
    /// Rewrites this process's instance record.
    std::function<void(int port, const std::string& root)> writeInstanceRecord;
    /// Takes the tours that arrived before the page was ready, in arrival order.
    std::function<void(std::vector<nlohmann::json> tours)> deliverQueuedTours;
    /// Further binding steps of the project store, watcher, warm-up and baseline scan.
    std::function<void(const std::string& root)> afterBind;
    /// The page has booted and asked for its state (again after a reload).
    std::function<void()> pageReady;
  };

  // Guards currentRoot, isWebReady, pendingWalkthroughs and the read of serverPort in binding.
  mutable std::shared_mutex mu;
  // Absent until the window exists; HTTP requests may arrive earlier, so every user tests it.
  std::atomic<WebViewHost*> wv{nullptr};
  std::atomic<std::uintptr_t> hwnd{0};
  int serverPort = 0;
  std::string rawToken;
  std::string cliPath;
  std::string currentRoot;
  bool isWebReady = false;
  std::vector<nlohmann::json> pendingWalkthroughs;

  Dialogs* dialogs = nullptr;
  ShellActions* shell = nullptr;
  /// Language servers for the page; absent until start-up creates the manager.
  NativeLSPManager* lspManager = nullptr;
  /// Arrival order of page messages, restored for the actions that need it.
  ArrivalOrder arrivals;
  Hooks hooks;

  std::string getRootPath() const override;
  /// Binds the window to an already normalized folder ("" unbinds). Runs in the caller's task.
  void bindRootInternal(const std::string& normRoot);
  /// Binding the page did not ask for: bind, emit "folderOpened", optionally come to the front.
  void bindRootAndNotify(const std::string& normRoot, bool focus) override;
  void updateWindowTitle();
  void focusSelf() override;

  /// The host side of the page's __viewerNativeSend: handles the text on a task of its own and
  /// returns at once. Safe on any thread; the caller gives the page's messages in their order.
  void receiveFromPage(std::string raw);
  /// Parses and routes one bridge message. Never throws; malformed input is dropped silently.
  void handleBridgeMessage(const std::string& raw);
  /// The same for a message that took its arrival ticket already.
  void handleBridgeMessageAt(const std::string& raw, uint64_t ticket);
  /// Takes the payload by value so large replies (trees, file contents) are moved, not copied.
  void sendCallback(const std::string& id, bool ok, nlohmann::json payload);
  /// The same for a payload already written as JSON text in the `encodeJsonForScript` form.
  void sendEncodedCallback(const std::string& id, bool ok, std::string_view payloadJson);
  void emitEvent(const std::string& event, const nlohmann::json& payload);

  /// Runs fn on the UI thread when the web view exists; otherwise drops it.
  void dispatchToUi(std::function<void()> fn);
};

/// {"rootPath", "rootName"} of a normalized root; both null when root is empty.
nlohmann::json projectObject(const std::string& root);

/// Product name in the interface language.
std::string appBrandName(const std::string& locale);

/// Window title for a bound root ("" = none) in a language.
std::string windowTitleFor(const std::string& root, const std::string& locale);

}  // namespace vantle
