#include "core/files/project_tree.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/common/paths.h"
#include "core/files/listing_rules.h"

namespace vantle {
namespace {

// The tree hides only these; ".viewer" is shown as an ordinary folder.
bool isTreeHidden(std::string_view name) {
  return name == ".git" || name == ".DS_Store" || name == "Thumbs.db";
}

void sortByName(std::vector<TreeNode>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const TreeNode& a, const TreeNode& b) {
    return naturalLess(a.name, b.name);
  });
}

std::vector<TreeNode> listFolder(const std::string& normDir, int depth, int maxDepth) {
  std::vector<FolderEntry> entries;
  if (!readFolderEntries(toOSPath(normDir), entries)) return {};
  std::vector<TreeNode> dirs, files;
  for (FolderEntry& e : entries) {
    if (isTreeHidden(e.name)) continue;
    TreeNode node;
    node.path = childPath(normDir, e.name);
    node.isDir = e.isDir;
    if (e.isSymlink) {
      struct stat st {};
      node.isDir = ::stat(toOSPath(node.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    node.name = std::move(e.name);
    (node.isDir ? dirs : files).push_back(std::move(node));
  }
  sortByName(dirs);
  sortByName(files);
  for (TreeNode& dir : dirs) {
    if (isLazyDirName(dir.name) || depth >= maxDepth) continue;
    dir.children = listFolder(dir.path, depth + 1, maxDepth);
    dir.childrenLoaded = true;
  }
  dirs.reserve(dirs.size() + files.size());
  std::move(files.begin(), files.end(), std::back_inserter(dirs));
  return dirs;
}

}  // namespace

std::vector<TreeNode> buildTree(const std::string& dirPath, int depth, int maxDepth) {
  if (dirPath.empty()) return {};
  return listFolder(normPath(dirPath), depth, maxDepth);
}

nlohmann::json treeNodeJson(TreeNode node) {
  nlohmann::json out = nlohmann::json::object();
  out["name"] = std::move(node.name);
  out["path"] = std::move(node.path);
  out["kind"] = node.isDir ? "directory" : "file";
  if (node.isDir) {
    out["childrenLoaded"] = node.childrenLoaded;
    if (node.childrenLoaded) out["children"] = treeJson(std::move(node.children));
  }
  return out;
}

nlohmann::json treeJson(std::vector<TreeNode> nodes) {
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(nodes.size());
  for (TreeNode& node : nodes) out.push_back(treeNodeJson(std::move(node)));
  return out;
}

}  // namespace vantle
