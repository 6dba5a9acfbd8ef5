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

// Built straight into the JSON the page receives: on large trees the records are most of the
// work, and an intermediate copy would double the memory touched.
nlohmann::json listFolder(const std::string& normDir, int depth, int maxDepth) {
  nlohmann::json nodes = nlohmann::json::array();
  std::vector<FolderEntry> entries;
  if (!readFolderEntries(toOSPath(normDir), entries)) return nodes;
  std::erase_if(entries, [](const FolderEntry& e) { return isTreeHidden(e.name); });
  for (FolderEntry& e : entries) {
    if (!e.isSymlink) continue;
    struct stat st {};
    e.isDir = ::stat(toOSPath(childPath(normDir, e.name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Sorted by reference: moving the entries themselves would copy every short name.
  std::vector<FolderEntry*> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order[i] = &entries[i];
  std::stable_sort(order.begin(), order.end(), [](const FolderEntry* a, const FolderEntry* b) {
    if (a->isDir != b->isDir) return a->isDir;
    return naturalLess(a->name, b->name);
  });
  auto& list = nodes.get_ref<nlohmann::json::array_t&>();
  list.reserve(entries.size());
  for (FolderEntry* entry : order) {
    FolderEntry& e = *entry;
    std::string path = childPath(normDir, e.name);
    nlohmann::json node = nlohmann::json::object();
    if (e.isDir) {
      const bool expand = !isLazyDirName(e.name) && depth < maxDepth;
      if (expand) node["children"] = listFolder(path, depth + 1, maxDepth);
      node["childrenLoaded"] = expand;
    }
    node["kind"] = e.isDir ? "directory" : "file";
    node["name"] = std::move(e.name);
    node["path"] = std::move(path);
    list.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

nlohmann::json buildTree(const std::string& dirPath, int depth, int maxDepth) {
  if (dirPath.empty()) return nlohmann::json::array();
  return listFolder(normPath(dirPath), depth, maxDepth);
}

}  // namespace vantle
