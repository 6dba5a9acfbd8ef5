#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

/// Why an edit failed: a refused name or an existing target (worded by the caller in the
/// interface language), or a failed file-system call with the system's message. A failed step
/// leaves the file system as it was; only parent folders created before it stay.
struct EditError {
  enum class Kind { InvalidName, EntryExists, PathEmpty, System };
  Kind kind = Kind::System;
  std::string systemMessage;  // Kind::System only
};

/// Path of an edited entry, or why the edit failed.
struct EditResult {
  std::string path;  // normalized
  std::optional<EditError> error;
};

/// The deleted entry's place in the trash and where it came from, both normalized.
struct TrashResult {
  std::string trashPath;
  std::string originalPath;
  std::optional<EditError> error;
};

/// Writes a file whole, creating or replacing it; its folder must exist. The content goes to a
/// temporary file renamed over the target, so a failed save never leaves the file half written;
/// an existing file keeps its permission bits and a symbolic link keeps pointing at it.
std::optional<EditError> writeFileContent(const std::string& path, std::string_view content);

/// Creates a file (empty, mode 0644) or, for kind "directory", a folder (0755) with missing
/// parents. The name may hold "/" to create nested entries; blank names and "." or ".." pieces
/// are refused, and an existing target is never touched.
EditResult createEntry(const std::string& parentDir, std::string_view name, std::string_view kind);

/// Renames an entry within its folder. Names holding / \ : * " < > | (or "." and "..") are
/// refused; an existing entry is never replaced, but a change of letter case on a
/// case-insensitive file system goes through.
EditResult renameEntry(const std::string& oldPath, std::string_view newName);

/// The trash folder: "Trash" in the application data folder. Never emptied.
std::string trashDir();

/// Moves a file or folder into the trash under "<nanoseconds>_<base name>".
TrashResult moveToTrash(const std::string& path);

/// Moves a trashed entry back, creating missing parent folders. An entry that took its place in
/// the meantime is not replaced: the restore fails with the system's message.
std::optional<EditError> restoreTrashEntry(const std::string& trashPath,
                                           const std::string& originalPath);

}  // namespace vantle
