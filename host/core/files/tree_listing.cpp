#include "core/files/tree_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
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

// The entries as read, hidden names left out and links resolved: the type comes from the folder
// listing itself; only links cost a status query. `complete` tells whether the folder could be
// read.
Entries readEntries(int dirFd, bool& complete) {
  Entries entries;
  complete = readFolderEntriesAt(dirFd, entries);
  std::erase_if(entries, [](const FolderEntry& e) { return isTreeHidden(e.name); });
  for (FolderEntry& e : entries) {
    if (e.isSymlink) e.isDir = pointsToDir(dirFd, e.name);
  }
  return entries;
}

// Folders from this many entries on are put in order from their last listing when they change.
constexpr size_t kMergeFrom = 1024;

// A large folder that changed (the project's store gains a file at every change on disk) is put
// in order from its last listing: the entries still there keep their order, and only the new
// ones are sorted and each put in its place by a binary search, so a few new names among
// thousands cost a few comparisons each. The order is total, so the result is the one a full
// sort gives.
void sortFrom(Entries& entries, const Entries* last) {
  if (last == nullptr || entries.size() < kMergeFrom) {
    std::stable_sort(entries.begin(), entries.end(), treeEntryLess);
    return;
  }
  std::unordered_map<std::string_view, size_t> fresh;
  fresh.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) fresh.emplace(entries[k].name, k);
  std::vector<bool> isKept(entries.size());
  std::vector<size_t> kept;  // indexes into entries, in the last listing's order
  kept.reserve(entries.size());
  for (const FolderEntry& e : *last) {
    const auto it = fresh.find(e.name);
    if (it == fresh.end() || entries[it->second].isDir != e.isDir) continue;
    isKept[it->second] = true;
    kept.push_back(it->second);
  }
  Entries added;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (!isKept[k]) added.push_back(std::move(entries[k]));
  }
  std::stable_sort(added.begin(), added.end(), treeEntryLess);
  Entries merged;
  merged.reserve(entries.size());
  auto from = kept.begin();
  for (FolderEntry& a : added) {
    const auto at = std::upper_bound(from, kept.end(), a, [&](const FolderEntry& e, size_t k) {
      return treeEntryLess(e, entries[k]);
    });
    for (; from != at; ++from) merged.push_back(std::move(entries[*from]));
    merged.push_back(std::move(a));
  }
  for (; from != kept.end(); ++from) merged.push_back(std::move(entries[*from]));
  entries = std::move(merged);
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
  bool settled;  // the stamps were settled when it was read: it may stand for the folder
  std::shared_ptr<const Entries> entries;
};

// Bounded by the entries kept; past the bound everything is forgotten and read again.
constexpr size_t kMaxKeptEntries = 1u << 20;

class Listings {
 public:
  /// The last listing of the folder, and whether it stands for the folder as it is now.
  std::pair<std::shared_ptr<const Entries>, bool> find(const FolderId& id, const struct stat& st) {
    std::lock_guard lock(mu_);
    const auto it = kept_.find(id);
    if (it == kept_.end()) return {nullptr, false};
    const Kept& k = it->second;
    return {k.entries, k.settled && sameTime(k.mtime, st.st_mtim) && sameTime(k.ctime, st.st_ctim)};
  }

  void keep(const FolderId& id, const struct stat& st, bool settled,
            std::shared_ptr<const Entries> entries) {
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
    kept_.emplace(id, Kept{st.st_mtim, st.st_ctim, settled, std::move(entries)});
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

bool treeEntryLess(const FolderEntry& a, const FolderEntry& b) {
  if (a.isDir != b.isDir) return a.isDir;
  return naturalLess(a.name, b.name);
}

std::shared_ptr<const Entries> treeEntriesAt(int dirFd) {
  bool complete = false;
  // The stamps are taken before the reading: a change during it makes them differ next time.
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) {
    Entries entries = readEntries(dirFd, complete);
    sortFrom(entries, nullptr);
    return std::make_shared<const Entries>(std::move(entries));
  }
  const FolderId id{st.st_dev, st.st_ino};
  const auto [last, current] = listings().find(id, st);
  if (current && linksAsRead(dirFd, *last)) return last;
  Entries read = readEntries(dirFd, complete);
  sortFrom(read, last.get());
  auto entries = std::make_shared<const Entries>(std::move(read));
  if (complete) listings().keep(id, st, settled(st), entries);
  return entries;
}

}  // namespace vantle
