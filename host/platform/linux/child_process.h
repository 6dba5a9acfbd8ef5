#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace vantle {

/// Starts argv[0] (a path) with the rest as arguments, in folder cwd ("" = ours), with exactly
/// the environment env, in a process group of its own, with pipes for its standard streams.
/// Nothing when it cannot be started.
std::unique_ptr<ChildProcess> startChildProcess(const std::vector<std::string>& argv,
                                                const std::string& cwd,
                                                const std::vector<std::string>& env);

/// Runs a program to its end with its standard streams on /dev/null. True exactly when it
/// exited with status 0 within the time-out; killed (with its group) at the time-out or as soon
/// as cancelled() says so.
bool runChildToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout, const std::function<bool()>& cancelled);

}  // namespace vantle
