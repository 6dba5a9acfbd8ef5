#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantle {

/// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code* err = nullptr);

/// Writes a file through a temporary file in the same folder renamed over the target, so a crash
/// or a concurrent reader never sees half a file. The parent folder must exist.
std::error_code writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

/// Creates a folder and its parents with the given mode (existing folders are left as they are).
std::error_code ensureDir(const std::string& path, mode_t mode = 0755);

}  // namespace vantle
