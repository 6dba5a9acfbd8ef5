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

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Folders are opened relative to their parent's descriptor: one lookup of the name instead of
// the whole path at every level.
OpenFolder openSubfolder(int parentFd, const std::string& name) {
  return OpenFolder(::openat(parentFd, name.c_str(), kFolderFlags));
}

int openFolderAt(const std::string& normDir) {
  return ::open(toOSPath(normDir).c_str(), kFolderFlags);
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

using Listing = std::shared_ptr<const std::vector<FolderEntry>>;

// Writes compact lists straight as text: building a JSON value per node and serializing it took
// most of the time on large trees. With an earlier listing, a folder it held is written as the
// changes to it (see compactTreeChangesPayload); with `listed`, every folder written is noted.
class CompactWriter {
 public:
  /// In place of a descriptor: the folder is read by its path; or it could not be opened.
  static constexpr int kByPath = -1;
  static constexpr int kUnreadable = -2;

  CompactWriter(std::string& out, int maxDepth, const TreeListed* before, TreeListed* listed)
      : out_(out), maxDepth_(maxDepth), before_(before), listed_(listed) {}

  /// Writes the list of the folder dir, read by path (see `treeEntriesOf`) when dirFd is
  /// negative, else from that descriptor; true when it is exactly the earlier one, subtrees
  /// included.
  bool folder(const std::string& dir, int dirFd, int depth, bool hasBefore) {
    const WatchedEntries read =
        dirFd == kByPath ? treeEntriesOf(dir) : WatchedEntries{treeEntriesAt(dirFd), false};
    const Listing& now = read.entries;
    // Subfolders are read by path below a watched folder; below any other, from its descriptor.
    const OpenFolder opened(dirFd == kByPath && !read.watched ? openFolderAt(dir) : -1);
    const int childrenFd = dirFd != kByPath   ? dirFd
                           : read.watched     ? kByPath
                           : opened.fd() >= 0 ? opened.fd()
                                              : kUnreadable;
    if (listed_ != nullptr) listed_->folders.emplace(dir, now);
    Listing old;
    if (hasBefore && before_ != nullptr) {
      if (const auto it = before_->folders.find(dir); it != before_->folders.end())
        old = it->second;
    }
    out_ += '[';
    listStart_.push_back(out_.size());
    const bool same =
        old ? changes(childrenFd, dir, depth, *now, *old) : whole(childrenFd, dir, depth, *now);
    listStart_.pop_back();
    out_ += ']';
    return same;
  }

 private:
  // A run of old entries not yet written: taken (n) or passed over (-n).
  struct Run {
    long taken = 0;
    long passed = 0;
  };

  bool whole(int dirFd, const std::string& dir, int depth, const std::vector<FolderEntry>& now) {
    for (const FolderEntry& e : now) entry(dirFd, dir, depth, e, false);
    return false;
  }

  // Merges the old and new lists, both in tree order.
  bool changes(int dirFd, const std::string& dir, int depth, const std::vector<FolderEntry>& now,
               const std::vector<FolderEntry>& old) {
    Run run;
    // A listing kept from before pairs up without comparing a name.
    const bool identical = &now == &old;
    bool same = now.size() == old.size();
    size_t i = 0;
    size_t j = 0;
    while (i < old.size() || j < now.size()) {
      // Equal names pair up at once; the order is asked only where the lists differ.
      if (!identical && (i == old.size() || j == now.size() || old[i].isDir != now[j].isDir ||
                         old[i].name != now[j].name)) {
        same = false;
        if (j == now.size() || (i < old.size() && treeEntryLess(old[i], now[j]))) {
          pass(run);
          ++i;
        } else {
          flush(run);
          entry(dirFd, dir, depth, now[j], false);
          ++j;
        }
        continue;
      }
      const FolderEntry& e = now[j];
      ++i;
      ++j;
      if (!e.isDir || !expandsAt(e, depth, maxDepth_)) {
        take(run);
        continue;
      }
      // Written as changed first; taken back when it is not.
      const size_t mark = out_.size();
      const Run kept = run;
      pass(run);
      flush(run);
      if (entry(dirFd, dir, depth, e, true)) {
        out_.resize(mark);
        run = kept;
        take(run);
      } else {
        same = false;
      }
    }
    flush(run);
    return same;
  }

  // Writes one entry; true when it is a folder exactly as the earlier listing held it.
  bool entry(int dirFd, const std::string& dir, int depth, const FolderEntry& e, bool hasBefore) {
    separate();
    if (!e.isDir) {
      appendScriptString(out_, e.name);
      return false;
    }
    out_ += '[';
    appendScriptString(out_, e.name);
    bool same = false;
    if (expandsAt(e, depth, maxDepth_)) {
      out_ += ',';
      const std::string path = childPath(dir, e.name);
      if (dirFd == kByPath && !e.isSymlink) {
        same = folder(path, kByPath, depth + 1, hasBefore);
      } else {
        // Through a link, or below a folder read from its descriptor.
        const OpenFolder sub(dirFd >= 0         ? ::openat(dirFd, e.name.c_str(), kFolderFlags)
                             : dirFd == kByPath ? openFolderAt(path)
                                                : -1);
        if (sub.fd() >= 0) {
          same = folder(path, sub.fd(), depth + 1, hasBefore);
        } else {
          out_ += "[]";
        }
      }
    }
    out_ += ']';
    return same;
  }

  void take(Run& run) {
    if (run.passed > 0) flush(run);
    ++run.taken;
  }
  void pass(Run& run) {
    if (run.taken > 0) flush(run);
    ++run.passed;
  }
  void flush(Run& run) {
    if (run.taken == 0 && run.passed == 0) return;
    separate();
    out_ += std::to_string(run.taken > 0 ? run.taken : -run.passed);
    run = Run{};
  }
  void separate() {
    if (out_.size() > listStart_.back()) out_ += ',';
  }

  std::string& out_;
  const int maxDepth_;
  const TreeListed* const before_;
  TreeListed* const listed_;
  std::vector<size_t> listStart_;
};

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
  if (!tree.base.empty()) {
    beginTreeRead(tree.base);
    tree.entriesJson.clear();
    CompactWriter(tree.entriesJson, maxDepth, nullptr, nullptr)
        .folder(tree.base, CompactWriter::kByPath, depth, false);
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

uint64_t SentTrees::keep(std::shared_ptr<const TreeListed> listed) {
  std::lock_guard lock(mu_);
  kept_.emplace_back(++lastTag_, std::move(listed));
  if (kept_.size() > kKept) {
    forgotten_.push_back(std::move(kept_.front().second));
    kept_.pop_front();
  }
  return lastTag_;
}

void SentTrees::dropForgotten() {
  std::vector<std::shared_ptr<const TreeListed>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(forgotten_);
  }
}

std::shared_ptr<const TreeListed> SentTrees::find(uint64_t tag) const {
  std::lock_guard lock(mu_);
  for (const auto& [t, listed] : kept_) {
    if (t == tag) return listed;
  }
  return nullptr;
}

std::string compactTreeChangesPayload(const std::string& dirPath, int maxDepth,
                                      std::optional<uint64_t> since, SentTrees& sent) {
  auto listed = std::make_shared<TreeListed>();
  listed->base = dirPath.empty() ? std::string() : normPath(dirPath);
  listed->maxDepth = maxDepth;
  std::shared_ptr<const TreeListed> before = since ? sent.find(*since) : nullptr;
  if (before && (before->base != listed->base || before->maxDepth != maxDepth)) before = nullptr;
  std::string entries = "[]";
  if (!listed->base.empty()) {
    beginTreeRead(listed->base);
    entries.clear();
    CompactWriter(entries, maxDepth, before.get(), listed.get())
        .folder(listed->base, CompactWriter::kByPath, 0, true);
  }
  // The compact answer, with the tags after its entries.
  std::string out = compactTreePayload({listed->base, std::move(entries)});
  out.pop_back();
  if (before) out += ",\"since\":" + std::to_string(*since);
  out += ",\"tag\":" + std::to_string(sent.keep(std::move(listed))) + "}";
  return out;
}

}  // namespace vantle
