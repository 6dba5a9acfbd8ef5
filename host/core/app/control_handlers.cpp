/*
 * Builds the control routes a viewer window answers, and starts the window's local server with
 * those routes, the embedded front-end and the process's control token. Each route that takes a
 * body parses it once through a shared wrapper. An over-deep body gets a 400, and anything that is
 * not a JSON object reaches the handler as null, so absent fields read as empty rather than
 * failing. Handlers either act on the app directly or fan a request out over the live instances in
 * the instance registry. They call other windows over HTTP, and call this process in-process when
 * a record's pid is its own.
 */
#include "core/app/control_handlers.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include "core/app/embedded_files.h"
#include "core/app/tour_delivery.h"
#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/common/json_fields.h"
#include "core/common/json_input.h"
#include "core/common/paths.h"
#include "core/files/text.h"
#include "core/instances/instance_registry.h"
#include "core/instances/instance_routing.h"
#include "core/store/tours.h"

namespace vantle {
namespace {

// Only embedded files under this sub-tree are served as the front-end, keyed by their path with
// the prefix cut, so ui_dist/index.html is served as index.html.
constexpr std::string_view kFrontEndPrefix = "ui_dist/";

/// The first JSON value of the body, when it is an object; what follows it is ignored. Anything
/// else reads as null, whose fields are all absent.
nlohmann::json objectOrNull(const JsonInput& input) {
  return input.value.is_object() ? input.value : nullptr;
}

// Used by the one route that never replies with an error; unlike the wrapper in
// windowControlRoutes it does not look at tooDeep.
nlohmann::json decodeBody(const std::string& body) {
  return objectOrNull(parseJsonInput(body, JsonTail::Ignore));
}

// isWebReady is read under a shared lock on app.mu; the other fields come from app's own accessors
// and the process id.
ControlReply ping(ViewerWinApp& app) {
  bool webReady = false;
  {
    std::shared_lock lock(app.mu);
    webReady = app.isWebReady;
  }
  return {200,
          {{"ok", true},
           {"pid", static_cast<int64_t>(::getpid())},
           {"rootPath", app.getRootPath()},
           {"webReady", webReady}}};
}

// An absent or non-string projectPath gives an empty raw string, and binding its normalised form
// unbinds the window, so only a NUL byte is refused; focus is false when absent.
ControlReply bindLocal(ViewerWinApp& app, const nlohmann::json& body) {
  const std::string raw = stringField(body, "projectPath");
  if (hasNulByte(raw)) return ControlReply::badRequest("Invalid projectPath");
  app.bindRootAndNotify(normPath(raw), boolField(body, "focus"));
  return {};
}

ControlReply openFolder(ViewerWinApp& app, const nlohmann::json& body) {
  const std::string raw = stringField(body, "projectPath");
  // Blank and whitespace-only paths count as missing, and this check runs before the NUL test, so
  // a non-string field reports Missing rather than Invalid.
  if (trimSpace(raw).empty()) return ControlReply::badRequest("Missing projectPath");
  if (hasNulByte(raw)) return ControlReply::badRequest("Invalid projectPath");
  const std::string target = normPath(raw);
  // The path must name an existing directory now; a regular file fails here too.
  if (!isDirectory(toOSPath(target))) return ControlReply::badRequest("Directory does not exist");
  openOrFocusAcrossInstances(app, target, true);
  return {};
}

ControlReply deliverLocal(ViewerWinApp& app, const nlohmann::json& body) {
  // find is guarded because the body may be null; a tour that is absent or not an object is
  // refused before the path is read.
  const auto tour = body.is_object() ? body.find("tour") : body.end();
  if (tour == body.end() || !tour->is_object()) return ControlReply::badRequest("Invalid tour");
  // A tour without a project folder would be stored in the working folder; refuse it.
  const std::string raw = stringField(body, "projectPath");
  // A false result from storeAndDeliverWalkthrough is reported with the same message as a NUL
  // byte.
  if (hasNulByte(raw) || !storeAndDeliverWalkthrough(app, normPath(raw), *tour)) {
    return ControlReply::badRequest("Invalid projectPath");
  }
  return {};
}

// Checks and saves the tour under the project folder, then hands it to one window: first a window
// already on the folder, else any unbound window, else a newly spawned one.
ControlReply walkthrough(ViewerWinApp& app, const nlohmann::json& body) {
  const auto tourIt = body.is_object() ? body.find("tour") : body.end();
  const std::string raw = stringField(body, "projectPath");
  // An empty raw covers both an absent and a non-string projectPath; unlike /open nothing is
  // trimmed, so a blank path fails at the directory check instead.
  if (raw.empty() || tourIt == body.end() || !tourIt->is_object()) {
    return ControlReply::badRequest("Missing projectPath or tour");
  }
  if (hasNulByte(raw)) return ControlReply::badRequest("Invalid projectPath");
  const std::string target = normPath(raw);
  if (!isDirectory(toOSPath(target))) {
    return ControlReply::badRequest("Project directory does not exist");
  }
  const nlohmann::json& tour = *tourIt;
  // The tour is saved before routing, so it is on disk even if no window receives it.
  saveTourFile(target, tour);

  // Carries the normalised path, so the receiving window's /deliver-local sees the folder checked
  // here.
  const nlohmann::json deliverBody = {{"projectPath", target}, {"tour", tour}};
  // One routing at a time: a second tour for a folder no window shows must find the window the
  // first one started or bound, not start another.
  static std::mutex routingMu;
  std::lock_guard routing(routingMu);
  const auto live = listLiveInstances();
  const int64_t self = ::getpid();
  // First pass: each loop returns at its first match, so at most one window is given the tour.
  for (const auto& info : live) {
    if (!sameFolder(info.rootPath, target)) continue;
    if (info.pid == self) {
      deliverWalkthrough(app, tour);
    } else {
      // The forward's result is not checked; the route answers ok either way.
      httpInstanceCall(info, "POST", "/deliver-local", deliverBody, kTourForwardTimeout);
    }
    return {};
  }
  // Second pass: a window with an empty rootPath is bound to the folder without focus, then given
  // the tour.
  for (const auto& info : live) {
    if (!info.rootPath.empty()) continue;
    if (info.pid == self) {
      app.bindRootAndNotify(target, false);
      deliverWalkthrough(app, tour);
    } else {
      // Bind goes before deliver, so the tour reaches a window that is already on its folder.
      httpInstanceCall(info, "POST", "/bind-local",
                       nlohmann::json{{"projectPath", target}, {"focus", false}},
                       kTourForwardTimeout);
      httpInstanceCall(info, "POST", "/deliver-local", deliverBody, kTourForwardTimeout);
    }
    return {};
  }
  // No window can take it: a new viewer is started on the folder, and a non-positive port skips
  // delivery, leaving the tour only in the saved file.
  const auto spawned = spawnViewerProcess(target, true);
  if (spawned.port > 0) {
    httpInstanceCall(spawned.port, spawned.controlToken, "POST", "/deliver-local", deliverBody,
                     kFreshWindowTourTimeout);
  }
  return {};
}

void announceAgent(ViewerWinApp& app, const std::string& clientName) {
  app.emitEvent("mcpClientConnected",
                {{"clientName", clientName}, {"connectedAt", currentTimeMs()}});
}

// Notifies every live instance rather than stopping at the first; each forward goes to
// /mcp-connected-local, which announces without forwarding again.
ControlReply mcpConnected(ViewerWinApp& app, const nlohmann::json& body) {
  std::string name = stringField(body, "clientName");
  // An absent, non-string or empty clientName becomes Agent before forwarding, so all windows get
  // the same name.
  if (name.empty()) name = "Agent";
  const int64_t self = ::getpid();
  for (const auto& info : listLiveInstances()) {
    if (info.pid == self) {
      announceAgent(app, name);
    } else {
      httpInstanceCall(info, "POST", "/mcp-connected-local", nlohmann::json{{"clientName", name}},
                       kAgentNoticeTimeout);
    }
  }
  return {};
}

}  // namespace

// Every handler captures app by reference, so app must outlive the returned routes.
ControlRoutes windowControlRoutes(ViewerWinApp& app) {
  using Handler = ControlReply (*)(ViewerWinApp&, const nlohmann::json&);
  // A body nested too deep gets a 400 with kJsonTooDeepError; any other body, unparseable text
  // included, reaches the handler as an object or as null.
  const auto withBody = [&app](Handler handler) -> ControlHandler {
    return [&app, handler](const std::string& body) {
      const JsonInput input = parseJsonInput(body, JsonTail::Ignore);
      if (input.tooDeep) return ControlReply::badRequest(std::string(kJsonTooDeepError));
      return handler(app, objectOrNull(input));
    };
  };
  return {
      {"/ping", [&app](const std::string&) { return ping(app); }},
      {"/focus",
       [&app](const std::string&) {
         app.focusSelf();
         return ControlReply{};
       }},
      {"/bind-local", withBody(bindLocal)},
      {"/open", withBody(openFolder)},
      {"/deliver-local", withBody(deliverLocal)},
      {"/walkthrough", withBody(walkthrough)},
      {"/mcp-connected", withBody(mcpConnected)},
      {"/mcp-connected-local",
       [&app](const std::string& body) {
         // Never fails: an unreadable body announces an empty clientName, because the Agent
         // default is applied only by /mcp-connected.
         announceAgent(app, stringField(decodeBody(body), "clientName"));
         return ControlReply{};
       }},
  };
}

LocalServerStart startWindowServer(ViewerWinApp& app) {
  LocalServerConfig config;
  config.controlRoutes = windowControlRoutes(app);
  config.controlToken = processControlToken();
  // Files outside ui_dist/, such as the companion's and the host's own, are left out of the
  // front-end.
  for (const auto& file : embeddedFiles()) {
    if (file.path.starts_with(kFrontEndPrefix)) {
      config.frontEnd.emplace(std::string(file.path.substr(kFrontEndPrefix.size())), file.data);
    }
  }
  return startLocalServer(std::move(config));
}

}  // namespace vantle
