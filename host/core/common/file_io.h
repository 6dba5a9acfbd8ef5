#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantle {

/// Reads a whole file; nothing when it cannot be read, with the reason in err and the call that
/// failed ("open" or "read") in failedCall.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code* err = nullptr,
                                         const char** failedCall = nullptr);

/// Whether the path names a folder, following symbolic links.
bool isDirectory(const std::string& osPath);

/// Writes a file through a temporary file in the same folder renamed over the target, so a crash
/// or a concurrent reader never sees half a file. The parent folder must exist.
std::error_code writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

/// Creates a folder and its parents with the given mode (existing folders are left as they are).
std::error_code ensureDir(const std::string& path, mode_t mode = 0755);

}  // namespace vantle
