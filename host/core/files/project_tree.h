#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantle {

/// One entry of the explorer's tree.
struct TreeNode {
  std::string name;  // base name as the file system reports it
  std::string path;  // normalized
  bool isDir = false;
  /// Directories only: whether `children` holds the listing. Lazy folders and folders at the
  /// depth limit are sent unloaded and fetched when the user opens them.
  bool childrenLoaded = false;
  std::vector<TreeNode> children;
};

/// Depth limits of the two tree actions ("readTree" lists six levels of entries).
inline constexpr int kReadTreeMaxDepth = 5;
inline constexpr int kReadDirectoryMaxDepth = 1;

/// The listing of dirPath: directories first, then files, each in `naturalLess` order; ".git",
/// ".DS_Store" and "Thumbs.db" left out; symbolic links listed as what they point to (a dangling
/// link as a file). Subdirectories are expanded while depth < maxDepth, except `lazyDirNames`.
/// Never fails: an unreadable directory yields an empty list.
std::vector<TreeNode> buildTree(const std::string& dirPath, int depth, int maxDepth);

/// The tree node record sent to the page: "name", "path", "kind", and for directories
/// "childrenLoaded" with "children" when loaded. Takes the nodes so that their strings are moved.
nlohmann::json treeNodeJson(TreeNode node);
nlohmann::json treeJson(std::vector<TreeNode> nodes);

}  // namespace vantle
