#pragma once

// Replacing the whole content of a user's file (saves, restores, undoing a restore) while keeping
// the file what it was: its inode's links, the symbolic links leading to it, its owner and mode.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantle {

/// Why a replacement failed; the file holds its old content in every case.
struct ReplaceError {
  std::error_code ec;    // the system's error of the failed step
  bool notKept = false;  // it had to be written in place, and keepCurrent could not keep it
};

/// Keeps the file's current content somewhere safe before it is overwritten in place, so that a
/// crash or a full disk in the middle loses nothing; answers whether it did.
using KeepCurrentContent = std::function<bool()>;

/// Replaces the content of the file at osPath whole. Symbolic links are followed (a dangling one
/// gets its target created); a file the user may not write is refused with the system's error.
/// The new content goes to a synced temporary file renamed over the target when that keeps
/// everything (one link, owned by the user, no extended attributes, a writable folder); else it
/// is written in place once keepCurrent answered true, with the space reserved first. A missing
/// file is created with mode 0644; its folder must exist.
std::optional<ReplaceError> replaceFileContent(const std::string& osPath, std::string_view content,
                                               const KeepCurrentContent& keepCurrent);

}  // namespace vantle
