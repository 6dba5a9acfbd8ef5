#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/listing_rules.h"

namespace vantle {

/// Depth limits of the two tree actions ("readTree" lists six levels of entries).
inline constexpr int kReadTreeMaxDepth = 5;
inline constexpr int kReadDirectoryMaxDepth = 1;

/// The listing of dirPath as a JSON array of tree nodes, the records the explorer receives:
/// {"name", "path" (normalized), "kind": "directory" | "file"}, directories with "childrenLoaded"
/// and, when loaded, "children". Directories come first, then files, each in `naturalLess` order;
/// ".git", ".DS_Store" and "Thumbs.db" are left out; a symbolic link is listed as what it points
/// to (a dangling one as a file). Subdirectories are expanded while depth < maxDepth, except
/// those named in `lazyDirNames`, which come unloaded. Never fails: an unreadable directory
/// yields an empty array.
nlohmann::json buildTree(const std::string& dirPath, int depth, int maxDepth);

/// The same listing without the records' repetition, as the page asks for it ("readTree" with
/// "compact"): a file is its name, a directory is [name] when unloaded and [name, [entries]]
/// when loaded, in the same order. Every entry's path is that of its folder joined with its name
/// as `childPath` joins them, starting at base (dirPath normalized; "" for an empty dirPath). On
/// large trees the full records are mostly paths, repeated at every level.
struct CompactTree {
  std::string base;
  /// The entries as JSON text (an array), already in the form `encodeJsonForScript` writes: the
  /// listing goes to the page as it is, without a JSON value per node on the way.
  std::string entriesJson;
};
CompactTree buildCompactTree(const std::string& dirPath, int depth, int maxDepth);

/// The answer to the page, {"base", "entries"}, as JSON text in the `encodeJsonForScript` form.
std::string compactTreePayload(const CompactTree& tree);

/// What a compact listing held: the entries of every folder it expanded, by path.
struct TreeListed {
  std::string base;
  int maxDepth = 0;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<FolderEntry>>> folders;
};

/// The compact listings last sent, by their tag, so that the next one can go out as the changes
/// to one the page holds: after a change on disk most of a large tree is as it was. A few are
/// kept, as replies can overtake one another.
class SentTrees {
 public:
  /// Keeps the listing under a new tag, forgetting the oldest beyond the bound. The forgotten
  /// one is let go of by `dropForgotten`: giving back a large tree's memory takes as long as a
  /// good part of the reading, and the reply need not wait for it.
  uint64_t keep(std::shared_ptr<const TreeListed> listed);
  /// The listing sent with that tag, or null when it is not kept (any more).
  std::shared_ptr<const TreeListed> find(uint64_t tag) const;
  /// Lets go of the listings that keep forgot.
  void dropForgotten();

 private:
  static constexpr size_t kKept = 4;
  mutable std::mutex mu_;
  uint64_t lastTag_ = 0;
  std::deque<std::pair<uint64_t, std::shared_ptr<const TreeListed>>> kept_;
  std::vector<std::shared_ptr<const TreeListed>> forgotten_;
};

/// The compact listing of dirPath with a tag, as JSON text {"base", "entries", "tag"} or, when
/// `since` names a listing of the same folder still kept, {"base", "entries", "since", "tag"}
/// with "entries" written as the changes to that one. Each list of a folder that listing held
/// is then the folder's whole new list, taken from the old one: a number n > 0 stands for the
/// next n old entries as they were (whole subtrees), -n passes over the next n, and anything
/// else is written out; a written folder's own list is read the same way against the old
/// folder of that name, when that one was listed.
std::string compactTreeChangesPayload(const std::string& dirPath, int maxDepth,
                                      std::optional<uint64_t> since, SentTrees& sent);

}  // namespace vantle
