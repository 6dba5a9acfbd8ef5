#pragma once

// For tests only: another "window" on loopback that answers like a host's control routes and
// records what it was asked. Its instance record is written with a process id of the test's
// choosing, so several can live in one test process.

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/common/random_token.h"
#include "core/instances/instance_registry.h"
#include "core/server/listen_thread.h"

namespace vantle::testing {

class FakeWindow {
 public:
  struct Call {
    std::string method;
    std::string path;
    std::string body;
  };

  FakeWindow(int64_t pid, std::string rootPath) : pid_(pid), root_(std::move(rootPath)) {
    token_ = randomHexToken();
    // Bodies are read only after pre-routing, so the work happens in ordinary handlers.
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value(kControlTokenHeader) != token_) {
        res.status = 403;
        return;
      }
      std::lock_guard lock(mu_);
      calls_.push_back({req.method, req.path, req.body});
      if (req.path == "/ping") {
        res.set_content(
            nlohmann::json{{"ok", pingOk.load()}, {"pid", pid_}, {"rootPath", root_}}.dump(),
            "application/json");
        return;
      }
      if (req.path == "/bind-local") {
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_object() && body.contains("projectPath")) root_ = body["projectPath"];
      }
      res.set_content(R"({"ok":true})", "application/json");
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = listenInThread(server_);
  }

  ~FakeWindow() {
    server_.stop();
    thread_.join();
  }

  int64_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  /// Writes this window's record into the instances folder of the current app-data folder.
  void writeRecord(const std::string& recordedRoot) const {
    ensureDir(instancesDir(), 0700);
    writeFileAtomic(instanceFilePath(pid_),
                    serializeInstanceRecord({pid_, port_, recordedRoot, currentTimeMs(), token_}),
                    0600);
  }
  void writeRecord() const { writeRecord(root_); }

  /// Calls other than "/ping", in arrival order.
  std::vector<Call> requests() const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const auto& c : calls_) {
      if (c.path != "/ping") out.push_back(c);
    }
    return out;
  }

  std::string root() const {
    std::lock_guard lock(mu_);
    return root_;
  }

  std::atomic<bool> pingOk{true};

 private:
  int64_t pid_;
  std::string root_;
  std::string token_;
  int port_ = 0;
  httplib::Server server_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace vantle::testing
