#pragma once

// "Move to Trash" into the desktop's trash, laid out the way freedesktop.org's trash standard says,
// so that a file manager shows the items, can restore and empty them, and so that deleting works
// on every mount: the home trash ($XDG_DATA_HOME/Trash) for the home's file system, else the
// trash at the top of the entry's own mount ("$topdir/.Trash/$uid" when the administrator made a
// shared ".Trash", else "$topdir/.Trash-$uid"). Each item is "files/<name>" beside an
// "info/<name>.trashinfo" record of its original path and deletion time.

#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_edit.h"

namespace vantle {

/// The deleted entry's place in the trash and where it came from, both normalized.
struct TrashResult {
  std::string trashPath;
  std::string originalPath;
  std::optional<EditError> error;
};

/// The home trash: "Trash" in $XDG_DATA_HOME (default ~/.local/share/Trash).
std::string homeTrashDir();

/// Moves a file or folder into the trash of its mount, under its base name (made unique with
/// ".2", ".3"... when taken), writing its ".trashinfo" record first.
TrashResult moveToTrash(const std::string& path);

/// Moves a trashed entry back, creating missing parent folders, and removes its ".trashinfo"
/// record. An entry that took its place in the meantime is not replaced: the restore fails with
/// the system's message.
std::optional<EditError> restoreTrashEntry(const std::string& trashPath,
                                           const std::string& originalPath);

/// The "Path" value of a ".trashinfo" record: bytes outside the URI's unreserved characters and
/// "/" written as %XX.
std::string trashInfoPathValue(std::string_view path);

}  // namespace vantle
