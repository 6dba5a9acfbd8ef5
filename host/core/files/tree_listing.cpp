#include "core/files/tree_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace vantle {
namespace {

using Entries = std::vector<FolderEntry>;

// The tree hides only these; ".viewer" is shown as an ordinary folder.
bool isTreeHidden(std::string_view name) {
  return name == ".git" || name == ".DS_Store" || name == "Thumbs.db";
}

bool pointsToDir(int dirFd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The type comes from the folder listing itself; only links cost a status query. `complete`
// tells whether the folder could be read.
Entries readInTreeOrder(int dirFd, bool* complete = nullptr) {
  Entries entries;
  const bool read = readFolderEntriesAt(dirFd, entries);
  if (complete) *complete = read;
  std::erase_if(entries, [](const FolderEntry& e) { return isTreeHidden(e.name); });
  for (FolderEntry& e : entries) {
    if (e.isSymlink) e.isDir = pointsToDir(dirFd, e.name);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.isDir != b.isDir) return a.isDir;
    return naturalLess(a.name, b.name);
  });
  return entries;
}

// What a link points to can change without its folder changing.
bool linksAsRead(int dirFd, const Entries& entries) {
  return std::all_of(entries.begin(), entries.end(), [dirFd](const FolderEntry& e) {
    return !e.isSymlink || pointsToDir(dirFd, e.name) == e.isDir;
  });
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool settled(const struct stat& st) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto last = std::max(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec),
      std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec));
  return now - last > kTreeListingSettled;
}

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 31 +
                                 static_cast<uint64_t>(id.dev));
  }
};

struct Kept {
  timespec mtime;
  timespec ctime;
  std::shared_ptr<const Entries> entries;
};

// Bounded by the entries kept; past the bound everything is forgotten and read again.
constexpr size_t kMaxKeptEntries = 1u << 20;

class Listings {
 public:
  std::shared_ptr<const Entries> find(const FolderId& id, const struct stat& st) {
    std::lock_guard lock(mu_);
    const auto it = kept_.find(id);
    if (it == kept_.end() || !sameTime(it->second.mtime, st.st_mtim) ||
        !sameTime(it->second.ctime, st.st_ctim)) {
      return nullptr;
    }
    return it->second.entries;
  }

  void keep(const FolderId& id, const struct stat& st, std::shared_ptr<const Entries> entries) {
    std::lock_guard lock(mu_);
    if (const auto it = kept_.find(id); it != kept_.end()) {
      count_ -= it->second.entries->size();
      kept_.erase(it);
    }
    if (count_ + entries->size() > kMaxKeptEntries) {
      kept_.clear();
      count_ = 0;
    }
    count_ += entries->size();
    kept_.emplace(id, Kept{st.st_mtim, st.st_ctim, std::move(entries)});
  }

 private:
  std::mutex mu_;
  std::unordered_map<FolderId, Kept, FolderIdHash> kept_;
  size_t count_ = 0;
};

Listings& listings() {
  static Listings instance;
  return instance;
}

}  // namespace

std::shared_ptr<const Entries> treeEntriesAt(int dirFd) {
  // The stamps are taken before the reading: a change during it makes them differ next time.
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) return std::make_shared<const Entries>(readInTreeOrder(dirFd));
  const FolderId id{st.st_dev, st.st_ino};
  if (auto entries = listings().find(id, st); entries && linksAsRead(dirFd, *entries)) {
    return entries;
  }
  bool complete = false;
  auto entries = std::make_shared<const Entries>(readInTreeOrder(dirFd, &complete));
  if (complete && settled(st)) listings().keep(id, st, entries);
  return entries;
}

}  // namespace vantle
