#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_replace.h"

namespace vantle {

/// Why an edit failed: a refused name or path, an existing target, a file that could only be
/// written in place while its content could not be kept first (worded by the caller in the
/// interface language), or a failed file-system call with the system's message. A failed step
/// leaves the file system as it was; only parent folders created before it stay.
struct EditError {
  enum class Kind { InvalidName, InvalidPath, EntryExists, PathEmpty, NotKept, System };
  Kind kind = Kind::System;
  std::string systemMessage;  // Kind::System only
};

/// Path of an edited entry, or why the edit failed.
struct EditResult {
  std::string path;  // normalized
  std::optional<EditError> error;
};

/// Writes a file whole, creating or replacing it; its folder must exist. The file stays what it
/// was (links, owner, mode) and holds the old or the new content after any failure or crash; see
/// replaceFileContent, which calls keepCurrent before writing in place.
std::optional<EditError> writeFileContent(const std::string& path, std::string_view content,
                                          const KeepCurrentContent& keepCurrent = {});

/// Creates a file (empty, mode 0644) or, for kind "directory", a folder (0755) with missing
/// parents. The name may hold "/" to create nested entries; blank names and "." or ".." pieces
/// are refused, and an existing target is never touched.
EditResult createEntry(const std::string& parentDir, std::string_view name, std::string_view kind);

/// Renames an entry within its folder. Names holding / \ : * " < > | (or "." and "..") are
/// refused; an existing entry is never replaced, but a change of letter case on a
/// case-insensitive file system goes through.
EditResult renameEntry(const std::string& oldPath, std::string_view newName);

}  // namespace vantle
