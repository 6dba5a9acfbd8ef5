#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace vantle
