// Bridge actions that span every window of the user: a new window, the window list, focusing a
// window by process id and cycling through them. All run in tasks of their own, since listing
// pings every other window.
#include <unistd.h>

#include <cmath>

#include "core/app/action_table.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/instances/instance_registry.h"
#include "core/instances/window_list.h"

namespace vantle {
namespace {

// Integers as they are, a fractional part dropped, any other type (or a number out of range)
// counts as 0.
int64_t toInt64(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<int64_t>(d);
  }
  return 0;
}

void listOpenWindows(ViewerWinApp& app, const BridgeRequest& req) {
  const auto entries = windowEntries(listLiveInstances(), ::getpid(), resolveAppLocale());
  app.sendCallback(req.id, true, {{"windows", windowEntriesJson(entries)}});
}

void focusWindowByPid(ViewerWinApp& app, const BridgeRequest& req) {
  const auto it = req.params.find("pid");
  const int64_t pid = it == req.params.end() ? 0 : toInt64(*it);
  if (pid == ::getpid()) {
    app.focusSelf();
    return;
  }
  for (const auto& info : listLiveInstances()) {
    if (info.pid != pid) continue;
    httpInstanceCall(info, "POST", "/focus", std::nullopt, kSwitchFocusTimeout);
    return;
  }
}

}  // namespace

// Never focuses this window itself, so the application object is not needed.
void cycleNextWindow(ViewerWinApp& /*app*/) {
  const auto live = listLiveInstances();
  if (live.size() < 2) return;
  const int64_t self = ::getpid();
  size_t i = 0;
  for (size_t k = 0; k < live.size(); ++k) {
    if (live[k].pid == self) i = k;
  }
  const auto& next = live[(i + 1) % live.size()];
  if (next.pid != self) httpInstanceCall(next, "POST", "/focus", std::nullopt, kSwitchFocusTimeout);
}

void registerWindowActions(ActionTable& table) {
  table["newWindow"] = {RunOn::Task, nullptr,
                        [](ViewerWinApp&, const BridgeRequest&) { spawnEmptyViewerWindow(); }};
  table["listOpenWindows"] = {RunOn::Task, nullptr, listOpenWindows};
  table["focusWindowByPid"] = {RunOn::Task, nullptr, focusWindowByPid};
  table["cycleWindow"] = {RunOn::Task, nullptr,
                          [](ViewerWinApp& app, const BridgeRequest&) { cycleNextWindow(app); }};
}

}  // namespace vantle
