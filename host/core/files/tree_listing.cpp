#include "core/files/tree_listing.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/common/paths.h"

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

// Drops key's listing and makes room for one of `incoming` entries in its place, forgetting every
// listing when the total would pass kMaxKeptEntries; count is the total kept.
template <typename Map>
void makeRoom(Map& kept, const typename Map::key_type& key, size_t& count, size_t incoming) {
  if (const auto it = kept.find(key); it != kept.end()) {
    count -= it->second.entries->size();
    kept.erase(it);
  }
  if (count + incoming > kMaxKeptEntries) {
    kept.clear();
    count = 0;
  }
  count += incoming;
}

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
    makeRoom(kept_, id, count_, entries->size());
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

// Changes that alter a folder's listing, or the way to it: entries coming and going, and the
// folder's own mode (an unreadable folder lists nothing).
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Folder listings by path, each kept while the kernel has reported no change in its folder. The
// kernel queues a notification in the same call that changes a folder, so every change made
// before a tree read is in the queue when the read takes it in: a kept listing is never older
// than the read. A lost queue (overflow) makes every listing be read again. A renamed or removed
// folder drops the listings of everything below it, and the root's identity is checked at every
// read, as a change above the root is never reported.
class WatchedListings {
 public:
  void begin(const std::string& root) {
    std::lock_guard lock(mu_);
    if (notify_ == kNotStarted) {
      notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    takeNotifications();
    struct stat st {};
    const auto it = kept_.find(root);
    if (it != kept_.end() && (::stat(toOSPath(root).c_str(), &st) != 0 ||
                              st.st_dev != it->second.dev || st.st_ino != it->second.ino)) {
      dropTree(root);
    }
  }

  WatchedEntries entries(const std::string& dir) {
    std::lock_guard lock(mu_);
    const auto it = kept_.find(dir);
    std::shared_ptr<const Entries> last;
    if (it != kept_.end()) {
      Kept& k = it->second;
      if (k.current && !k.renamed.empty()) patch(dir, k);
      if (k.current && (!k.hasLinks || linksAsReadAt(dir, *k.entries))) return {k.entries, true};
      last = k.entries;
    }
    const int fd = ::open(toOSPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {std::make_shared<const Entries>(), false};
    // Watched before it is read: a change during the reading is reported next time.
    const int wd =
        notify_ >= 0 ? ::inotify_add_watch(notify_, descriptorPath(fd).c_str(), kWatchMask) : -1;
    struct stat st {};
    if (wd < 0 || ::fstat(fd, &st) != 0) {
      auto entries = treeEntriesAt(fd);
      ::close(fd);
      return {std::move(entries), false};
    }
    bool complete = false;
    Entries read = readEntries(fd, complete);
    ::close(fd);
    sortFrom(read, last.get());
    auto entries = std::make_shared<const Entries>(std::move(read));
    if (complete) keep(dir, wd, st, entries);
    return {entries, complete};
  }

 private:
  struct Kept {
    std::shared_ptr<const Entries> entries;
    dev_t dev = 0;
    ino_t ino = 0;
    bool current = true;  // no change reported since it was read but to the names in renamed
    bool hasLinks = false;
    std::vector<std::string> renamed;  // names reported come or gone since, each once
  };
  // A folder with more names reported than this is read whole again.
  static constexpr size_t kMaxRenamed = 256;
  static constexpr int kNotStarted = -2;

  static std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

  static bool linksAsReadAt(const std::string& dir, const Entries& entries) {
    return std::all_of(entries.begin(), entries.end(), [&](const FolderEntry& e) {
      struct stat st {};
      return !e.isSymlink || (::stat(toOSPath(childPath(dir, e.name)).c_str(), &st) == 0 &&
                              S_ISDIR(st.st_mode)) == e.isDir;
    });
  }

  // Brings a kept listing up to date by looking at each name reported since it was read: every
  // other entry is as read, as it was watched before the reading. The store's folders hold
  // thousands of entries and gain one at every change on disk, so the new listing is written in
  // one pass over the old one rather than by moving its entries for each name.
  void patch(const std::string& dir, Kept& k) {
    const Entries& old = *k.entries;
    std::vector<size_t> gone;  // indexes into old
    Entries added;
    for (const std::string& name : k.renamed) {
      for (const bool isDir : {true, false}) {
        const FolderEntry probe{name, isDir, false};
        const auto at = std::lower_bound(old.begin(), old.end(), probe, treeEntryLess);
        if (at != old.end() && at->name == name && at->isDir == isDir) {
          gone.push_back(static_cast<size_t>(at - old.begin()));
        }
      }
      if (isTreeHidden(name)) continue;
      const std::string path = toOSPath(childPath(dir, name));
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      FolderEntry e{name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)};
      if (e.isSymlink) e.isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      added.push_back(std::move(e));
    }
    std::sort(gone.begin(), gone.end());
    // Each new entry goes after the old ones it ties with, in the order it was reported.
    std::stable_sort(added.begin(), added.end(), treeEntryLess);
    Entries entries;
    entries.reserve(old.size() - gone.size() + added.size());
    auto next = added.begin();
    auto skip = gone.begin();
    for (size_t i = 0; i < old.size(); ++i) {
      if (skip != gone.end() && *skip == i) {
        ++skip;
        continue;
      }
      for (; next != added.end() && treeEntryLess(*next, old[i]); ++next) {
        entries.push_back(std::move(*next));
      }
      entries.push_back(old[i]);
    }
    std::move(next, added.end(), std::back_inserter(entries));
    count_ += entries.size() - old.size();
    k.hasLinks = hasLinks(entries);
    k.entries = std::make_shared<const Entries>(std::move(entries));
    k.renamed.clear();
  }

  static bool hasLinks(const Entries& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const FolderEntry& e) { return e.isSymlink; });
  }

  void keep(const std::string& dir, int wd, const struct stat& st,
            std::shared_ptr<const Entries> entries) {
    // One folder seen at two paths (a bind mount) is kept at the last one only, as its
    // notifications name one.
    if (const auto w = folders_.find(wd); w != folders_.end() && w->second != dir) {
      dropTree(w->second);
    }
    folders_[wd] = dir;
    makeRoom(kept_, dir, count_, entries->size());
    const bool links = hasLinks(*entries);
    kept_.emplace(dir, Kept{std::move(entries), st.st_dev, st.st_ino, true, links, {}});
  }

  void takeNotifications() {
    if (notify_ < 0) return;
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(notify_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        take(*ev);
      }
    }
  }

  void take(const inotify_event& ev) {
    if ((ev.mask & IN_Q_OVERFLOW) != 0) {
      for (auto& [dir, k] : kept_) changed(dir);
      return;
    }
    const auto w = folders_.find(ev.wd);
    if (w == folders_.end()) return;
    const std::string dir = w->second;
    if ((ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
      // Gone from its path: it and everything below it are read afresh wherever they appear.
      if ((ev.mask & IN_IGNORED) == 0) ::inotify_rm_watch(notify_, ev.wd);
      folders_.erase(w);
      dropTree(dir);
      return;
    }
    if (ev.len > 0) {
      if ((ev.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) == 0) return;
      renamed(dir, ev.name);
      dropTree(childPath(dir, ev.name));  // a folder of that name now is another folder
      return;
    }
    if ((ev.mask & IN_ATTRIB) != 0) changed(dir);
  }

  // Read again next time, starting from the listing as it was.
  void changed(const std::string& dir) {
    if (const auto it = kept_.find(dir); it != kept_.end()) {
      it->second.current = false;
      it->second.renamed.clear();
    }
  }

  void renamed(const std::string& dir, const std::string& name) {
    const auto it = kept_.find(dir);
    if (it == kept_.end() || !it->second.current) return;
    auto& names = it->second.renamed;
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    if (names.size() == kMaxRenamed) return changed(dir);
    names.push_back(name);
  }

  void dropTree(const std::string& dir) {
    const std::string below = dir.ends_with('/') ? dir : dir + '/';
    auto it = kept_.find(dir);
    if (it != kept_.end()) {
      count_ -= it->second.entries->size();
      kept_.erase(it);
    }
    for (it = kept_.lower_bound(below);
         it != kept_.end() && std::string_view(it->first).starts_with(below);) {
      count_ -= it->second.entries->size();
      it = kept_.erase(it);
    }
  }

  std::mutex mu_;
  int notify_ = kNotStarted;
  std::map<std::string, Kept> kept_;              // ordered: a folder's subfolders follow it
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder path
  size_t count_ = 0;
};

WatchedListings& watchedListings() {
  // Leaked on purpose: tasks may still read a tree while static destructors run at exit.
  static auto* instance = new WatchedListings();
  return *instance;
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

namespace vantle {

void beginTreeRead(const std::string& normRoot) {
  watchedListings().begin(normRoot);
}

WatchedEntries treeEntriesOf(const std::string& normDir) {
  return watchedListings().entries(normDir);
}

}  // namespace vantle
