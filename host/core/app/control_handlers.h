#pragma once

#include "core/app/viewer_win_app.h"
#include "core/server/control_routes.h"
#include "core/server/local_server.h"

namespace vantle {

/// The control routes of this window, which other windows and the companion call: "/ping",
/// "/focus", "/bind-local", "/open", "/deliver-local", "/walkthrough", "/mcp-connected" and
/// "/mcp-connected-local". They act on app, which must outlive the server that serves them.
ControlRoutes windowControlRoutes(ViewerWinApp& app);

/// The window's server: the embedded front-end, this process's control token and app's routes.
LocalServerStart startWindowServer(ViewerWinApp& app);

}  // namespace vantle
