#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vantle {

/// Starts a program in a session of its own with standard input and output on /dev/null and the
/// default signal handling, without waiting for it. The child is reaped in the background, so no
/// zombie stays behind. argv[0] is the program: an absolute path, or with searchPath a bare name
/// looked up in PATH. Returns the child's process id.
std::optional<pid_t> startDetachedProcess(const std::vector<std::string>& argv, bool searchPath,
                                          std::error_code* err = nullptr);

/// Absolute path of the running executable; nothing when it cannot be found.
std::optional<std::string> runningExecutablePath();

}  // namespace vantle
