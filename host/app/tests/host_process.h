#pragma once

// For tests: the real vantle-app as a child process, and a client for the browser-mode bridge.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/instances/instance_registry.h"

namespace httplib {
class Client;
}

namespace vantle::testing {

using namespace std::chrono_literals;

/// Runs the host executable with the test's environment; standard output is readable line by
/// line. The destructor ends the process (SIGTERM, then SIGKILL if it lingers) and reaps it.
class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& args);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// The next line of standard output; nothing on end of output or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 20s);
  /// The exit status once the process has ended; nothing on time-out.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = 20s);
  void terminate();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

/// Polls pred every 50 ms until it holds or the time is up.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s);

/// The record of a process in the current app-data folder.
std::optional<InstanceInfo> recordOf(int64_t pid);

/// Ends (SIGTERM) every window that has a record in the current app-data folder and waits for
/// the records to go: windows the tests' windows started themselves.
void endRecordedWindows();

/// The page side of browser mode: posts requests and reads the event stream.
class BridgeClient {
 public:
  /// url: the line browser mode printed.
  explicit BridgeClient(const std::string& url);
  ~BridgeClient();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  /// Sends an envelope; returns the HTTP status of the post.
  int send(const nlohmann::json& envelope);
  /// Sends text as it is, JSON or not.
  int sendText(const std::string& text);
  /// The data of the reply to id, waiting for it; nothing on time-out.
  std::optional<nlohmann::json> reply(const std::string& id,
                                      std::chrono::milliseconds timeout = 20s);
  /// Sends {"id": id, "action", "params"} and waits for its reply.
  std::optional<nlohmann::json> request(const std::string& action,
                                        const nlohmann::json& params = nlohmann::json::object());
  std::vector<std::string> scripts() const;

 private:
  int port_ = 0;
  std::string token_;
  std::atomic<bool> open_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> scripts_;
  std::string pending_;
  httplib::Client* client_ = nullptr;  // the stream's, while it runs
  std::thread reader_;
  int counter_ = 0;
};

}  // namespace vantle::testing
