#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/control_routes.h"

namespace vantle {

using std::chrono::milliseconds;

// Time-outs of the calls between windows. Failures and time-outs are ignored by every caller.
inline constexpr milliseconds kLivenessPingTimeout{350};
inline constexpr milliseconds kSpawnPingTimeout{300};
inline constexpr milliseconds kFocusTimeout{1000};
inline constexpr milliseconds kBindLocalTimeout{1500};
inline constexpr milliseconds kSwitchFocusTimeout{800};
inline constexpr milliseconds kTourForwardTimeout{2000};
inline constexpr milliseconds kFreshWindowTourTimeout{3000};
inline constexpr milliseconds kAgentNoticeTimeout{500};
// How long a freshly started window gets to publish a reachable record, and how often we look.
inline constexpr milliseconds kSpawnWaitDeadline{5000};
inline constexpr milliseconds kSpawnPollInterval{100};

/// One window's record in "instances/<pid>.json" (and its copy in "daemon.json").
struct InstanceInfo {
  int64_t pid = 0;
  int port = 0;
  std::string rootPath;   // normalized; "" when the window shows no project
  int64_t updatedAt = 0;  // milliseconds since the Unix epoch
  std::string controlToken;
};

std::string instancesDir();
std::string daemonFilePath();
std::string instanceFilePath(int64_t pid);

/// This process's control token: made once per process from the cryptographic random source,
/// kept in its instance record (readable by this user only), required by its control routes.
const std::string& processControlToken();

/// The record as stored: keys pid, port, rootPath, updatedAt, controlToken, in that order.
std::string serializeInstanceRecord(const InstanceInfo& info);
/// Nothing when the text is not a JSON object with an integer "port" of at least 1 and an
/// integer "pid"; a missing or mistyped "rootPath" or "controlToken" reads as "".
std::optional<InstanceInfo> parseInstanceRecord(std::string_view text);

/// Writes this process's record with the port and normPath(rootPath), then the same record to
/// "daemon.json". Files are written atomically with mode 0600 in folders of mode 0700; failures
/// are ignored.
void writeInstanceRecord(int port, const std::string& rootPath);

/// At shutdown: deletes this process's record, then points "daemon.json" at the live window
/// with the lowest process id, or deletes it when none is left.
void removeInstanceRecord();

/// The windows that answer their ping (this process without a ping), ascending by process id,
/// each with the project its ping reports. Records that are malformed, have no port or whose
/// window does not answer are deleted.
std::vector<InstanceInfo> listLiveInstances();

/// Outcome of one call to another window.
struct HttpCallResult {
  int status = 0;
  nlohmann::json reply = nlohmann::json::object();  // {} when the reply is not a JSON object
  std::string error;                                // connection failure or time-out
  bool ok() const { return error.empty() && status == 200; }
};

/// One request to 127.0.0.1:port with the given control token. A body is sent as JSON with
/// Content-Type "application/json"; without one the request has an empty body.
HttpCallResult httpInstanceCall(int port, const std::string& controlToken,
                                const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body, milliseconds timeout);
HttpCallResult httpInstanceCall(const InstanceInfo& to, const std::string& method,
                                const std::string& path, const std::optional<nlohmann::json>& body,
                                milliseconds timeout);

/// Options that every window this process starts gets before its own arguments (browser mode
/// hands itself on). Set once at start-up.
void setSpawnedWindowArgs(std::vector<std::string> args);

/// The program new windows run instead of this executable. Tests set one: a test binary started
/// as a window would run its whole suite again in the background.
void setSpawnedWindowProgram(std::string program);

struct SpawnResult {
  int port = 0;              // 0 when the window did not publish a reachable record in time
  std::string controlToken;  // the new window's, for the follow-up request
  std::string error;
};

/// Starts a new window process: "--background" first when background is set, then the project
/// path when not empty. Waits up to 5 s for its record and a successful ping.
SpawnResult spawnViewerProcess(const std::string& projectPath, bool background);

/// Starts a new window with the single option "--new-window", without waiting.
void spawnEmptyViewerWindow();

}  // namespace vantle
