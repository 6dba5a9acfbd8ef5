#include "core/files/project_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "core/files/listing_rules.h"
#include "core/files/tree_listing.h"

namespace vantle {
namespace {

using json = nlohmann::json;

class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Folders are opened relative to their parent's descriptor: one lookup of the name instead of
// the whole path at every level.
OpenFolder openSubfolder(int parentFd, const std::string& name) {
  return OpenFolder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls visit with each entry of the open folder in tree order (see `treeEntriesAt`).
template <class Visit>
void forEachTreeEntry(int dirFd, Visit&& visit) {
  const auto entries = treeEntriesAt(dirFd);
  for (const FolderEntry& e : *entries) visit(e);
}

bool expandsAt(const FolderEntry& dir, int depth, int maxDepth) {
  return !isLazyDirName(dir.name) && depth < maxDepth;
}

// Built straight into the JSON the page receives: on large trees the records are most of the
// work, and an intermediate copy would double the memory touched.
json fullNodes(int dirFd, const std::string& normDir, int depth, int maxDepth) {
  json nodes = json::array();
  auto& list = nodes.get_ref<json::array_t&>();
  forEachTreeEntry(dirFd, [&](const FolderEntry& e) {
    std::string path = childPath(normDir, e.name);
    json node = json::object();
    if (e.isDir) {
      const bool expand = expandsAt(e, depth, maxDepth);
      if (expand) {
        const OpenFolder sub = openSubfolder(dirFd, e.name);
        node["children"] =
            sub.fd() >= 0 ? fullNodes(sub.fd(), path, depth + 1, maxDepth) : json::array();
      }
      node["childrenLoaded"] = expand;
    }
    node["kind"] = e.isDir ? "directory" : "file";
    node["name"] = e.name;
    node["path"] = std::move(path);
    list.push_back(std::move(node));
  });
  return nodes;
}

// Names made only of these bytes are their own JSON text between quotes, the same as the
// library's escaping followed by the script-safety pass would write them; the rest go through
// both.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b)
    plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
  return plain;
}();

bool isPlainName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return kPlainByte[static_cast<unsigned char>(c)]; });
}

void appendScriptString(std::string& out, const std::string& text) {
  if (isPlainName(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += encodeJsonForScript(json(text)).value_or("\"\"");
}

// Written straight as text: building a JSON value per node and serializing it took most of the
// time on large trees.
void appendCompactNodes(std::string& out, int dirFd, int depth, int maxDepth) {
  out += '[';
  bool first = true;
  forEachTreeEntry(dirFd, [&](const FolderEntry& e) {
    if (!first) out += ',';
    first = false;
    if (!e.isDir) {
      appendScriptString(out, e.name);
      return;
    }
    out += '[';
    appendScriptString(out, e.name);
    if (expandsAt(e, depth, maxDepth)) {
      out += ',';
      const OpenFolder sub = openSubfolder(dirFd, e.name);
      if (sub.fd() >= 0) {
        appendCompactNodes(out, sub.fd(), depth + 1, maxDepth);
      } else {
        out += "[]";
      }
    }
    out += ']';
  });
  out += ']';
}

OpenFolder openTreeRoot(const std::string& normDir) {
  if (normDir.empty()) return OpenFolder(-1);
  return OpenFolder(::open(toOSPath(normDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

json buildTree(const std::string& dirPath, int depth, int maxDepth) {
  if (dirPath.empty()) return json::array();
  const std::string normDir = normPath(dirPath);
  const OpenFolder root = openTreeRoot(normDir);
  if (root.fd() < 0) return json::array();
  return fullNodes(root.fd(), normDir, depth, maxDepth);
}

CompactTree buildCompactTree(const std::string& dirPath, int depth, int maxDepth) {
  CompactTree tree{dirPath.empty() ? std::string() : normPath(dirPath), "[]"};
  const OpenFolder root = openTreeRoot(tree.base);
  if (root.fd() >= 0) {
    tree.entriesJson.clear();
    appendCompactNodes(tree.entriesJson, root.fd(), depth, maxDepth);
  }
  return tree;
}

std::string compactTreePayload(const CompactTree& tree) {
  std::string out = "{\"base\":";
  appendScriptString(out, tree.base);
  out += ",\"entries\":";
  out += tree.entriesJson;
  out += '}';
  return out;
}

}  // namespace vantle
