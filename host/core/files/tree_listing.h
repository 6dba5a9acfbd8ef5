#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/files/listing_rules.h"

namespace vantle {

/// How long after its last change a folder's listing may be remembered: file systems stamp
/// changes with a coarse clock (milliseconds on ext4, two seconds on FAT), so a change in the same
/// step as a reading would leave the stamps as that reading saw them.
inline constexpr std::chrono::seconds kTreeListingSettled{3};

/// The order of a folder's entries in the tree: directories first, then files, each group in
/// `naturalLess` order.
bool treeEntryLess(const FolderEntry& a, const FolderEntry& b);

/// The entries of the folder open as dirFd as the project tree lists them: ".git", ".DS_Store"
/// and "Thumbs.db" left out, a symbolic link counted as what it points to (a dangling one as a
/// file), directories first and then files, each group in `naturalLess` order. A folder with the
/// same identity and change stamps as when it was last read, settled before that reading, is
/// answered from memory (its links followed again): most of a large project stays as it was
/// between two readings of its tree. A large folder that changed is put in order starting from
/// its last listing. An unreadable folder has no entries.
std::shared_ptr<const std::vector<FolderEntry>> treeEntriesAt(int dirFd);

/// A folder's entries as `treeEntriesOf` answers them.
struct WatchedEntries {
  std::shared_ptr<const std::vector<FolderEntry>> entries;
  /// The folder is watched: its subfolders (other than links) may be asked for by path too.
  bool watched = false;
};

/// Takes in the changes the system reported since the last tree read and makes sure normRoot is
/// still the folder it was; call it before reading a tree from normRoot with `treeEntriesOf`.
void beginTreeRead(const std::string& normRoot);

/// The entries of the folder at normDir as `treeEntriesAt` lists them, for the root of a tree
/// read or a folder reached from it without a symbolic link through watched folders. The folder
/// is watched for changes, and its listing is kept until the system reports a change in it (or a
/// rename on the way to it, or lost notifications): a tree read after one change on disk lists
/// that folder again and none of the others. A folder that cannot be watched (no notification
/// service, its limit reached) is read as `treeEntriesAt` reads it; its subfolders are then to be
/// read that way too.
WatchedEntries treeEntriesOf(const std::string& normDir);

}  // namespace vantle
