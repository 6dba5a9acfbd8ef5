#include "core/instances/instance_registry.h"

#include <dirent.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/common/app_data.h"
#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/common/json_fields.h"
#include "core/common/json_input.h"
#include "core/common/paths.h"
#include "core/common/random_token.h"
#include "platform/process.h"

namespace vantle {
namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::string_view kRecordSuffix = ".json";

// Function-local statics are built on first use; spawnArgs and spawnProgram are only read or
// written while this mutex is held.
std::mutex& spawnArgsMutex() {
  static std::mutex mu;
  return mu;
}
std::vector<std::string>& spawnArgs() {
  static std::vector<std::string> args;
  return args;
}
std::optional<std::string>& spawnProgram() {
  static std::optional<std::string> program;
  return program;
}

// Creates the folder if needed and narrows an existing one: other users must not list or read
// the records, which carry control tokens.
void ensurePrivateDir(const std::string& dir) {
  if (ensureDir(dir, kPrivateDirMode)) return;
  ::chmod(dir.c_str(), kPrivateDirMode);
}

// Records describe running windows: they need no sync, which would hold up the start-up.
void writePrivateFile(const std::string& path, const std::string& text) {
  writeFileReplacing(path, text, kPrivateFileMode);
}

// Accepts a float only when it is a whole number: 8080.0 gives 8080, 8080.5 gives nothing; a
// missing key or any non-number also gives nothing.
std::optional<int64_t> integerField(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return it->get<int64_t>();
}

// Liveness: the window answers its ping with status 200 and "ok": true.
std::optional<InstanceInfo> pingInstance(InstanceInfo info, milliseconds timeout) {
  // info is taken by value so the returned copy can carry the project the ping reports; a missing
  // or non-string "rootPath" keeps the record's value.
  const auto res = httpInstanceCall(info, "GET", "/ping", std::nullopt, timeout);
  if (!res.ok()) return std::nullopt;
  const auto ok = res.reply.find("ok");
  // Only a JSON boolean true counts: "ok": 1 or "ok": "true" makes the window count as not
  // answering.
  if (ok == res.reply.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  if (const auto root = res.reply.find("rootPath"); root != res.reply.end() && root->is_string()) {
    info.rootPath = root->get<std::string>();
  }
  return info;
}

}  // namespace

std::string instancesDir() {
  return joinPath(appDataDir(), "instances");
}
std::string daemonFilePath() {
  return joinPath(appDataDir(), "daemon.json");
}
// For pid 4242 this is "<app data>/instances/4242.json".
std::string instanceFilePath(int64_t pid) {
  return joinPath(instancesDir(), std::to_string(pid) + std::string(kRecordSuffix));
}

// Made on the first call only; every later call returns the same string for the life of the
// process.
const std::string& processControlToken() {
  static const std::string token = randomHexToken();
  return token;
}

std::string serializeInstanceRecord(const InstanceInfo& info) {
  const nlohmann::ordered_json doc = {{"pid", info.pid},
                                      {"port", info.port},
                                      {"rootPath", info.rootPath},
                                      {"updatedAt", info.updatedAt},
                                      {"controlToken", info.controlToken}};
  // dump throws on strings that are not valid UTF-8; the empty result tells callers to write
  // nothing.
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception&) {
    return "";  // a path that is not valid UTF-8
  }
}

std::optional<InstanceInfo> parseInstanceRecord(std::string_view text) {
  const auto doc = parseJsonValue(text);
  if (!doc.is_object()) return std::nullopt;
  const auto pid = integerField(doc, "pid");
  const auto port = integerField(doc, "port");
  // The port must fit 1..65535, so 0 or 70000 rejects the record; pid needs only to be an integer.
  if (!pid || !port || *port < 1 || *port > 65535) return std::nullopt;
  InstanceInfo info;
  info.pid = *pid;
  info.port = static_cast<int>(*port);
  info.rootPath = stringField(doc, "rootPath");
  info.updatedAt = integerField(doc, "updatedAt").value_or(0);
  info.controlToken = stringField(doc, "controlToken");
  return info;
}

void writeInstanceRecord(int port, const std::string& rootPath) {
  const InstanceInfo info{::getpid(), port, normPath(rootPath), currentTimeMs(),
                          processControlToken()};
  const std::string text = serializeInstanceRecord(info);
  // An unserializable record leaves both files untouched, so "daemon.json" is not overwritten
  // either.
  if (text.empty()) return;
  // The app-data folder is made before the instances folder inside it.
  ensurePrivateDir(appDataDir());
  ensurePrivateDir(instancesDir());
  writePrivateFile(instanceFilePath(info.pid), text);
  writePrivateFile(daemonFilePath(), text);
}

void removeInstanceRecord() {
  ::unlink(instanceFilePath(::getpid()).c_str());
  // Runs after this process's file is gone, so this window is not in the list; front() is the
  // lowest pid because listLiveInstances sorts ascending.
  const auto live = listLiveInstances();
  if (live.empty()) {
    ::unlink(daemonFilePath().c_str());
    return;
  }
  const std::string text = serializeInstanceRecord(live.front());
  if (!text.empty()) writePrivateFile(daemonFilePath(), text);
}

std::vector<InstanceInfo> listLiveInstances() {
  std::vector<InstanceInfo> out;
  const std::string dir = instancesDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  std::vector<std::string> names;
  // Names are gathered and the folder closed before any ping, so the handle is not held across
  // network calls of up to 350 ms each.
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.ends_with(kRecordSuffix)) names.emplace_back(name);
  }
  ::closedir(d);

  const int64_t self = ::getpid();
  for (const auto& name : names) {
    const std::string path = joinPath(dir, name);
    const auto text = readWholeFile(path);
    // A record that cannot be read is skipped but kept; only one that reads but fails to parse is
    // deleted.
    if (!text) continue;
    const auto info = parseInstanceRecord(*text);
    if (!info) {
      ::unlink(path.c_str());
      continue;
    }
    // This process's own record is taken as stored, without a ping.
    if (info->pid == self) {
      out.push_back(*info);
      continue;
    }
    if (auto live = pingInstance(*info, kLivenessPingTimeout)) {
      out.push_back(std::move(*live));
    } else {
      ::unlink(path.c_str());
    }
  }
  std::sort(out.begin(), out.end(),
            [](const InstanceInfo& a, const InstanceInfo& b) { return a.pid < b.pid; });
  return out;
}

HttpCallResult httpInstanceCall(int port, const std::string& controlToken,
                                const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body, milliseconds timeout) {
  HttpCallResult result;
  // A fresh client per call with keep-alive off: each call opens and closes its own connection,
  // bounded by the same timeout for connect, read and write.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(timeout);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  client.set_keep_alive(false);

  httplib::Request req;
  req.method = method;
  req.path = path;
  if (!controlToken.empty()) req.set_header(kControlTokenHeader, controlToken);
  if (body) {
    try {
      // A body that cannot be dumped is reported as an error and nothing is sent.
      req.body = body->dump();
    } catch (const nlohmann::json::exception& e) {
      result.error = e.what();
      return result;
    }
    req.set_header("Content-Type", "application/json");
  }
  const auto res = client.send(req);
  // On a transport failure status stays 0, so ok() is false.
  if (!res) {
    result.error = httplib::to_string(res.error());
    return result;
  }
  result.status = res->status;
  auto doc = parseJsonValue(res->body);
  // A reply that is not a JSON object leaves reply as {}, but status is still set.
  if (doc.is_object()) result.reply = std::move(doc);
  return result;
}

HttpCallResult httpInstanceCall(const InstanceInfo& to, const std::string& method,
                                const std::string& path, const std::optional<nlohmann::json>& body,
                                milliseconds timeout) {
  return httpInstanceCall(to.port, to.controlToken, method, path, body, timeout);
}

void setSpawnedWindowArgs(std::vector<std::string> args) {
  std::lock_guard lock(spawnArgsMutex());
  spawnArgs() = std::move(args);
}

void setSpawnedWindowProgram(std::string program) {
  std::lock_guard lock(spawnArgsMutex());
  spawnProgram() = std::move(program);
}

namespace {

// The executable and shared options are copied under the lock, the caller's arguments appended
// after it: with shared options {"X"} and own {"--background", "/p"}, argv is [exe, "X",
// "--background", "/p"].
std::optional<pid_t> startWindow(std::vector<std::string> ownArgs, std::string* error) {
  std::vector<std::string> argv;
  {
    std::lock_guard lock(spawnArgsMutex());
    // A program set by setSpawnedWindowProgram wins over the running executable.
    const auto exe = spawnProgram() ? spawnProgram() : runningExecutablePath();
    if (!exe) {
      if (error != nullptr) *error = "cannot find the running executable";
      return std::nullopt;
    }
    argv.push_back(*exe);
    argv.insert(argv.end(), spawnArgs().begin(), spawnArgs().end());
  }
  argv.insert(argv.end(), ownArgs.begin(), ownArgs.end());
  const auto started = startDetachedProcess(argv, false);
  if (!started.pid && error != nullptr) *error = started.error.message();
  return started.pid;
}

}  // namespace

SpawnResult spawnViewerProcess(const std::string& projectPath, bool background) {
  SpawnResult result;
  std::vector<std::string> args;
  if (background) args.emplace_back("--background");
  if (!projectPath.empty()) args.push_back(toOSPath(projectPath));
  const auto pid = startWindow(std::move(args), &result.error);
  if (!pid) return result;

  // Sleeps before each look, so there are at most about 50 rounds of 100 ms; the child is found by
  // its pid, the name its own writeInstanceRecord uses.
  const auto deadline = std::chrono::steady_clock::now() + kSpawnWaitDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kSpawnPollInterval);
    const auto text = readWholeFile(instanceFilePath(*pid));
    if (!text) continue;
    const auto info = parseInstanceRecord(*text);
    if (!info) continue;
    // Success needs only status 200 here, unlike pingInstance, which also checks "ok".
    if (httpInstanceCall(*info, "GET", "/ping", std::nullopt, kSpawnPingTimeout).status == 200) {
      result.port = info->port;
      result.controlToken = info->controlToken;
      return result;
    }
  }
  // On timeout port stays 0 and error empty; callers tell failure by the port.
  return result;
}

void spawnEmptyViewerWindow() {
  // With no error pointer a failed start is silent.
  startWindow({"--new-window"}, nullptr);
}

}  // namespace vantle
