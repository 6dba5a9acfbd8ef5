#pragma once

// What resolution and installation need from the operating system, as a small seam so that the
// catalogue logic stays free of process and socket code.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vantle {

struct LspInstallTools {
  /// Runs program with args and exactly the environment env, output discarded. True when it
  /// exited with status 0 within the time-out; a program still running then, or once cancelled
  /// says so (the window is closing), is killed.
  std::function<bool(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, std::chrono::milliseconds timeout,
                     const std::function<bool()>& cancelled)>
      run;
  /// Polled by run; nothing = never cancelled.
  std::function<bool()> cancelled;
  /// Whether a TCP server accepts a connection at "host:port" within the time-out; the
  /// connection is closed again at once.
  std::function<bool(const std::string& address, std::chrono::milliseconds timeout)> probeTcp;
  /// Installation progress: (server key, "installing" or "ready", detail).
  std::function<void(const std::string& key, const std::string& status, const std::string& detail)>
      onStatus;
};

}  // namespace vantle
