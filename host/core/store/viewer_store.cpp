#include "core/store/viewer_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/common/json_fields.h"
#include "core/common/json_input.h"
#include "core/common/paths.h"
#include "core/files/listing_rules.h"
#include "core/store/sha256.h"

namespace vantle {
namespace {

using json = nlohmann::json;

// The project scans stage this many files at a time before one sync makes them durable: few
// syncs, and a bounded number of temporary files waiting.
constexpr size_t kScanBatchFiles = 1024;
// The last batch's commit is the one the reading cannot overlap: the batches shrink towards
// the end, down to this many files, so that it is short.
constexpr size_t kScanTailBatchFiles = 64;
// Reading and hashing use every core up to this many.
constexpr unsigned kScanMaxThreads = 8;

// One mutex per store folder for the tasks of this process; flock covers other processes.
std::mutex& localStoreMutex(const std::string& storeDir) {
  static std::mutex mapMu;
  // Leaked on purpose: tasks may still record while static destructors run at exit.
  static auto* mutexes = new std::unordered_map<std::string, std::unique_ptr<std::mutex>>();
  std::lock_guard guard(mapMu);
  auto& slot = (*mutexes)[storeDir];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::string storeSubdir(const std::string& rootPath, const char* name) {
  return joinPath(viewerStoreDir(rootPath), name);
}

int64_t mtimeMs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool hasZeroByte(std::string_view content) {
  const size_t n = std::min(content.size(), kBinarySniffBytes);
  return content.substr(0, n).find('\0') != std::string_view::npos;
}

// A missing or non-numeric timestamp counts as 0; fractions are cut.
int64_t timestampOf(const json& entry) {
  const auto it = entry.find("timestamp");
  if (it == entry.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  return static_cast<int64_t>(it->get<double>());
}

json makeEntry(int64_t timestamp, const std::string& hash, int64_t size, LineDiff diff,
               const std::string& source, const std::string& label) {
  json entry = {{"id", std::to_string(timestamp) + "_" + hash.substr(0, 8)},
                {"timestamp", timestamp},
                {"hash", hash},
                {"size", size},
                {"added", diff.added},
                {"removed", diff.removed},
                {"source", source}};
  if (!label.empty()) entry["label"] = label;
  return entry;
}

// Project-relative path of a file that may be recorded by name alone: inside the project, first
// segment not skipped, not an image other than svg.
std::optional<std::string> recordablePath(const std::string& rootPath,
                                          const std::string& filePath) {
  RelativePath rp = relativeInRoot(rootPath, filePath);
  if (!rp.inside) return std::nullopt;
  const std::string_view first = std::string_view(rp.rel).substr(0, rp.rel.find('/'));
  if (isWalkSkipName(first)) return std::nullopt;
  const std::string ext = fileExtension(rp.rel);
  if (isImageExt(ext) && ext != "svg") return std::nullopt;
  if (isTempFileName(rootName(rp.rel))) return std::nullopt;  // a write in progress
  return std::move(rp.rel);
}

enum class TimelineRead { Ok, Missing, Unreadable, Damaged };

TimelineRead loadTimeline(const std::string& file, std::vector<json>& entries) {
  entries.clear();
  std::error_code ec;
  const auto text = readWholeFile(file, &ec);
  if (!text) {
    return ec == std::errc::no_such_file_or_directory ? TimelineRead::Missing
                                                      : TimelineRead::Unreadable;
  }
  // Too deep counts as damaged: kept aside and started afresh, never rewritten.
  const json doc = parseJsonValue(*text);
  if (!doc.is_object()) return TimelineRead::Damaged;
  const auto it = doc.find("entries");
  if (it == doc.end() || !it->is_array()) return TimelineRead::Damaged;
  for (const json& e : *it) {
    if (e.is_object()) entries.push_back(e);
  }
  return TimelineRead::Ok;
}

// Mode of a store file holding what a file of mode sourceMode holds: nobody may read the copy who
// may not read the source, whatever group the store's files get.
mode_t copyModeFor(mode_t sourceMode) {
  return (sourceMode & S_IROTH) != 0 ? 0644 : 0600;
}

// Stores the object and answers whether it is on disk whole. An existing object is trusted only
// when it holds exactly these bytes: a write cut short before the store synced its files leaves
// a damaged one, which is replaced.
bool storeObject(const std::string& rootPath, const std::string& hash, std::string_view content,
                 mode_t mode) {
  const std::string file = toOSPath(snapshotObjectFile(rootPath, hash));
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == content.size()) {
    if (readWholeFile(file) == content) {
      if ((st.st_mode & ~mode & 077) != 0) ::chmod(file.c_str(), st.st_mode & mode & 07777);
      return true;
    }
  }
  return !writeFileAtomic(file, content, mode);
}

// Whether an existing object of the hash is there with the content's size.
bool objectPresent(const std::string& rootPath, const std::string& hash, size_t size) {
  struct stat st {};
  return ::stat(toOSPath(snapshotObjectFile(rootPath, hash)).c_str(), &st) == 0 &&
         static_cast<size_t>(st.st_size) == size;
}

bool writeTimelineFile(const std::string& rootPath, const std::string& relPath,
                       const std::vector<json>& entries, mode_t mode) {
  const size_t skip =
      entries.size() > kTimelineMaxEntries ? entries.size() - kTimelineMaxEntries : 0;
  json list = json::array();
  for (size_t i = skip; i < entries.size(); ++i) list.push_back(entries[i]);
  const json doc = {{"path", relPath}, {"entries", std::move(list)}};
  // Paths on Linux may hold bytes that are not UTF-8; they are written as U+FFFD rather than
  // failing the whole document (the file name keeps the exact bytes).
  const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  return !writeFileAtomic(toOSPath(timelineMetaFile(rootPath, relPath)), text, mode);
}

// Whether the file, with every link on its way resolved, lies inside the project folder: a link
// leading out of the project is not recorded, or the store would hold a copy of what it points
// at for anyone who can read the store.
bool resolvesInsideRoot(const std::string& rootPath, const std::string& osPath) {
  char* realRoot = ::realpath(toOSPath(rootPath).c_str(), nullptr);
  char* realFile = ::realpath(osPath.c_str(), nullptr);
  bool inside = false;
  if (realRoot != nullptr && realFile != nullptr) {
    std::string prefix = realRoot;
    if (prefix.back() != '/') prefix += '/';
    inside = std::string_view(realFile).starts_with(prefix);
  }
  std::free(realRoot);
  std::free(realFile);
  return inside;
}

// The files of the scans' walk with what the walk knows of them (see walkProjectFiles).
void walkProjectEntries(const std::string& rootPath,
                        const std::function<void(const WalkEntry& entry)>& fn) {
  WalkOptions options;
  options.maxDepth = kBaselineMaxDepth;
  walkProject(normPath(rootPath), options, [&](const WalkEntry& entry) {
    // A symbolic link counts as a file here; recording then looks at what it points to.
    if (!entry.isDir) fn(entry);
    return WalkStep::Continue;
  });
}

// A file's content as it is about to be recorded.
struct FileVersion {
  std::string content;
  std::string hash;
  struct stat st {};
  mode_t copyMode = 0644;
};

// How a file's path is known to lead to it.
enum class PathLinks {
  Unknown,  // any part may be a symbolic link
  None,     // met by the project walk as a file, in folders it entered: no link on the way
};

// Reads a regular file that had expectedSize bytes when looked at: sized for that, one read
// usually takes it all, as a short read of a regular file means its end. Nothing when it cannot
// be read or holds more than limit bytes.
std::optional<std::string> readSizedFile(const std::string& osPath, size_t expectedSize,
                                         size_t limit) {
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string out(std::min(expectedSize, limit) + 1, '\0');
  size_t have = 0;
  for (;;) {
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    have += static_cast<size_t>(n);
    if (n == 0 || have < out.size()) break;
    if (have > limit) {
      ::close(fd);
      return std::nullopt;
    }
    out.resize(std::min(out.size() * 2, limit + 1));  // it grew since
  }
  ::close(fd);
  out.resize(have);
  return out;
}

// Reads and hashes a file that may be recorded: a regular file (reading a pipe or a device could
// block for ever) within the size limit, inside the project once links are resolved, not binary.
std::optional<FileVersion> readRecordable(const std::string& rootPath, const std::string& osPath,
                                          PathLinks links) {
  FileVersion v;
  if (::stat(osPath.c_str(), &v.st) != 0 || !S_ISREG(v.st.st_mode) ||
      v.st.st_size > kMaxSnapshotBytes ||
      (links == PathLinks::Unknown && !resolvesInsideRoot(rootPath, osPath))) {
    return std::nullopt;
  }
  v.copyMode = copyModeFor(v.st.st_mode);
  auto content = readSizedFile(osPath, static_cast<size_t>(v.st.st_size),
                               static_cast<size_t>(kMaxSnapshotBytes));
  if (!content || hasZeroByte(*content)) return std::nullopt;
  v.content = std::move(*content);
  v.hash = sha256Hex(v.content);
  if (v.hash.empty()) return std::nullopt;
  return v;
}

// What recording a version changes in the store, decided from the timeline as read.
enum class Change {
  None,      // the newest entry holds the content already; its object must be on disk
  Timeline,  // the object is stored, then the timeline written with the new entries
};

struct Decision {
  Change change = Change::None;
  bool external = false;  // an "external" entry is appended or merged
};

// Decides the recording of version into entries (oldest first, as read), updating them.
Decision decide(const std::string& rootPath, std::vector<json>& entries, const FileVersion& v,
                std::string source, const std::string& label, int64_t nowMs) {
  const int64_t size = static_cast<int64_t>(v.content.size());
  if (entries.empty()) {
    entries.push_back(makeEntry(mtimeMs(v.st), v.hash, size, {}, "init", ""));
    return {Change::Timeline, false};
  }
  const json& newest = entries.back();
  if (stringField(newest, "hash") == v.hash && source != "restore") return {};
  if (source == "init") source = "external";
  const int64_t age = nowMs - timestampOf(newest);
  const std::string newestSource = stringField(newest, "source");
  const bool merge = entries.size() >= 2 && newestSource == source &&
                     ((source == "external" && age <= kExternalMergeWindowMs) ||
                      (source == "save" && age <= kSaveMergeWindowMs));
  if (merge) {
    const std::string base =
        readSnapshotObject(rootPath, stringField(entries[entries.size() - 2], "hash"));
    entries.back() = makeEntry(nowMs, v.hash, size, countLineDiff(base, v.content), source, "");
  } else {
    const std::string base = readSnapshotObject(rootPath, stringField(newest, "hash"));
    entries.push_back(
        makeEntry(nowMs, v.hash, size, countLineDiff(base, v.content), source, label));
  }
  if (entries.size() > kTimelineMaxEntries) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(
                                                         entries.size() - kTimelineMaxEntries));
  }
  return {Change::Timeline, source == "external"};
}

// The recording itself; the caller holds the store lock and has checked the path by name.
SnapshotResult recordChecked(const std::string& rootPath, const std::string& rel,
                             const std::string& osPath, const std::string& source,
                             const std::string& label, int64_t nowMs) {
  const auto version = readRecordable(rootPath, osPath, PathLinks::Unknown);
  if (!version) return {};
  const FileVersion& v = *version;
  const std::string timelineFile = timelineMetaFile(rootPath, rel);
  SnapshotResult result;
  auto& entries = result.entries;
  const TimelineRead state = loadTimeline(timelineFile, entries);
  // A timeline that exists but cannot be read now (permissions, descriptors exhausted) is left
  // alone rather than replaced by a fresh one: the history it holds would be lost.
  if (state == TimelineRead::Unreadable) return {};
  if (state == TimelineRead::Damaged) {
    // Starting afresh overwrites the document; keep its bytes beside it so nothing is lost.
    ::rename(timelineFile.c_str(), (timelineFile + ".damaged-" + std::to_string(nowMs)).c_str());
  }
  const bool first = entries.empty();
  const Decision d = decide(rootPath, entries, v, source, label, nowMs);
  if (d.change == Change::None) {
    result.current = objectPresent(rootPath, v.hash, v.content.size()) ||
                     storeObject(rootPath, v.hash, v.content, v.copyMode);
    return result;
  }
  // An entry is written only once its object is safely stored: otherwise it could name a
  // version that can never be restored.
  if (!storeObject(rootPath, v.hash, v.content, v.copyMode)) return {};
  if (!writeTimelineFile(rootPath, rel, entries, v.copyMode)) {
    // A first entry is still answered: the caller learns the version it would have named.
    if (!first) result.entries.clear();
    return result;
  }
  result.external = d.external;
  result.current = true;
  return result;
}

// Which document a timeline file was when it was read: every write replaces it by a new file, so
// an unchanged identity means no recording came in between.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileIdentity identityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The names in the store's object and timeline folders when a scan starts. A name not there
// needs no look-up in folders of thousands of entries: one written meanwhile is met when the
// batch is moved into place, which never replaces what another writer put there.
class StoreNames {
 public:
  explicit StoreNames(const std::string& root)
      : objects_(read(storeSubdir(root, kObjectsDirName))),
        timelines_(read(storeSubdir(root, kTimelinesDirName))) {}

  bool maybeObject(const std::string& hash) const { return has(objects_, hash); }
  // timelineFile in file-system form.
  bool maybeTimeline(const std::string& timelineFile) const {
    return has(timelines_, timelineFile.substr(timelineFile.find_last_of('/') + 1));
  }

 private:
  // Nothing when the folder could not be read: every name may be there.
  static std::optional<std::unordered_set<std::string>> read(const std::string& dir) {
    std::vector<FolderEntry> entries;
    if (!readFolderEntries(toOSPath(dir), entries)) return std::nullopt;
    std::unordered_set<std::string> names;
    names.reserve(entries.size());
    for (FolderEntry& e : entries) names.insert(std::move(e.name));
    return names;
  }
  static bool has(const std::optional<std::unordered_set<std::string>>& names,
                  const std::string& name) {
    return !names || names->contains(name);
  }

  const std::optional<std::unordered_set<std::string>> objects_;
  const std::optional<std::unordered_set<std::string>> timelines_;
};

// The baseline scan and the rescan write a whole project at once. Recording file by file would
// sync four times per file (object, timeline and their folders); the scan instead stages many
// objects and timelines as temporary files and moves them into place in batches (see
// ScanCommitter): a batch's objects once their bytes are durable, its timelines once those
// objects are, so no entry can outlive a crash without its object. A timeline is moved into
// place only when it is still the document it was decided from (another recording may have come
// in meanwhile); otherwise that file is recorded again the ordinary way.
class ScanBatch {
 public:
  ScanBatch(std::string root, std::string source, int64_t nowMs, size_t files,
            const StoreNames& names)
      : root_(std::move(root)),
        source_(std::move(source)),
        nowMs_(nowMs),
        names_(names),
        items_(files) {}

  // What became of one file of the batch.
  enum class Outcome { Nothing, External, Again };

  // Reads, hashes and decides one file and stages what it writes. Called from several threads.
  void prepare(size_t index, const std::string& rel, const std::string& osPath, PathLinks links) {
    Item& item = items_[index];
    const auto version = readRecordable(root_, osPath, links);
    if (!version) return;
    const FileVersion& v = *version;
    const std::string timelineFile = toOSPath(timelineMetaFile(root_, rel));
    // Identity first: a document replaced after it is taken reads as changed at the commit.
    if (names_.maybeTimeline(timelineFile)) item.timelineIdentity = identityOf(timelineFile);
    std::vector<json> entries;
    const TimelineRead state =
        item.timelineIdentity.exists ? loadTimeline(timelineFile, entries) : TimelineRead::Missing;
    if (state == TimelineRead::Unreadable) return;
    if (state == TimelineRead::Damaged) {
      item.outcome = Outcome::Again;  // kept aside and started afresh by the ordinary path
      return;
    }
    const Decision d = decide(root_, entries, v, source_, "", nowMs_);
    if (d.change == Change::None) {
      if (!names_.maybeObject(v.hash) || !objectPresent(root_, v.hash, v.content.size()))
        item.object = stageObject(v);
      return;
    }
    item.object = stageObject(v);
    if (item.object < 0) return;
    const size_t skip =
        entries.size() > kTimelineMaxEntries ? entries.size() - kTimelineMaxEntries : 0;
    json list = json::array();
    for (size_t i = skip; i < entries.size(); ++i) list.push_back(std::move(entries[i]));
    const json doc = {{"path", rel}, {"entries", std::move(list)}};
    // A new document is placed without replacing; only one that replaces needs a name.
    item.timeline =
        StagedFile::stage(timelineFile, doc.dump(2, ' ', false, json::error_handler_t::replace),
                          v.copyMode, !item.timelineIdentity.exists);
    if (!item.timeline) return;
    item.timelineFile = timelineFile;
    item.external = d.external;
  }

  // Whether prepare staged anything: a batch that did not needs no sync.
  bool staged() const {
    for (const Object& o : objects_) {
      if (o.staged) return true;
    }
    for (const Item& item : items_) {
      if (item.timeline) return true;
    }
    return false;
  }

  // Moves the staged objects into place once durable says their bytes are on disk (otherwise
  // drops them); whether any was moved. The caller holds the store lock.
  bool moveObjects(bool durable) {
    bool moved = false;
    for (Object& o : objects_) {
      if (!o.staged) continue;  // whole on disk already
      StagedFile staged = std::move(*o.staged);
      o.staged.reset();
      if (!durable) continue;
      if (o.replace) {
        o.stored = staged.placeOver(o.file) == 0;
        moved = moved || o.stored;
        continue;
      }
      const int err = staged.placeNew(o.file);
      if (err == EEXIST) {
        // Stored meanwhile by a writer that made it durable first (an earlier batch, or a
        // recording that held the lock): that copy is kept, no more readable than this one.
        struct stat st {};
        o.stored = ::stat(o.file.c_str(), &st) == 0;
        if (o.stored && (st.st_mode & ~o.mode & 077) != 0)
          ::chmod(o.file.c_str(), st.st_mode & o.mode & 07777);
      } else {
        o.stored = err == 0;
        moved = moved || o.stored;
      }
    }
    return moved;
  }

  // Moves the staged timelines into place once durable says their bytes and the objects moved
  // before are on disk (otherwise drops them); the outcome of each file, by index, and whether
  // any was moved. The caller holds the store lock.
  std::vector<Outcome> moveTimelines(bool durable, bool& moved) {
    std::vector<Outcome> outcomes(items_.size(), Outcome::Nothing);
    for (size_t i = 0; i < items_.size(); ++i) {
      Item& item = items_[i];
      outcomes[i] = item.outcome;
      if (!item.timeline) continue;
      StagedFile staged = std::move(*item.timeline);
      item.timeline.reset();
      const bool objectStored = durable && objects_[static_cast<size_t>(item.object)].stored;
      bool done = false;
      if (objectStored) {
        if (!item.timelineIdentity.exists) {
          done = staged.placeNew(item.timelineFile) == 0;
        } else if (identityOf(item.timelineFile) == item.timelineIdentity) {
          done = staged.placeOver(item.timelineFile) == 0;
        }
      }
      if (!done) {
        // Another recording came first (or the write failed): decide again from what is there.
        if (objectStored) outcomes[i] = Outcome::Again;
        continue;
      }
      moved = true;
      if (item.external) outcomes[i] = Outcome::External;
    }
    return outcomes;
  }

 private:
  struct Item {
    Outcome outcome = Outcome::Nothing;
    ptrdiff_t object = -1;  // index into objects_
    FileIdentity timelineIdentity;
    std::string timelineFile;  // file-system form
    std::optional<StagedFile> timeline;
    bool external = false;
  };
  struct Object {
    std::string file;  // file-system form
    std::optional<StagedFile> staged;
    bool stored = false;
    bool replace = false;  // the file there was damaged
    mode_t mode = 0644;
  };

  // Stages the object of a version unless the batch has it already or it is on disk whole; the
  // index of its staged write, or -1 when it could not be written. An object already on disk
  // with exactly these bytes counts as staged and stored.
  ptrdiff_t stageObject(const FileVersion& v) {
    {
      std::lock_guard lock(mu_);
      if (const auto it = objectIndex_.find(v.hash); it != objectIndex_.end()) return it->second;
    }
    const std::string file = toOSPath(snapshotObjectFile(root_, v.hash));
    Object object{file, {}, true, false, v.copyMode};
    struct stat st {};
    const bool present = names_.maybeObject(v.hash) && ::stat(file.c_str(), &st) == 0;
    const bool whole = present && static_cast<size_t>(st.st_size) == v.content.size() &&
                       readWholeFile(file) == v.content;
    if (whole) {
      if ((st.st_mode & ~v.copyMode & 077) != 0)
        ::chmod(file.c_str(), st.st_mode & v.copyMode & 07777);
    } else {
      object.staged = StagedFile::stage(file, v.content, v.copyMode, !present);
      if (!object.staged) return -1;
      object.stored = false;
      object.replace = present;
    }
    std::lock_guard lock(mu_);
    if (const auto it = objectIndex_.find(v.hash); it != objectIndex_.end()) {
      // Another thread staged the same content meanwhile; one copy is enough (this one is
      // dropped with it).
      return it->second;
    }
    objects_.push_back(std::move(object));
    const auto index = static_cast<ptrdiff_t>(objects_.size() - 1);
    objectIndex_.emplace(v.hash, index);
    return index;
  }

  const std::string root_;
  const std::string source_;
  const int64_t nowMs_;
  const StoreNames& names_;
  std::vector<Item> items_;
  std::mutex mu_;  // guards objects_ and objectIndex_ while preparing
  std::vector<Object> objects_;
  std::unordered_map<std::string, ptrdiff_t> objectIndex_;
};

// Moves the scan's batches into place in walk order, with one file-system sync per batch. A step
// syncs what the newest batch staged together with the objects the step before moved, then moves
// the timelines of the batch before (their objects are durable now) and the newest batch's
// objects. The timelines of the last batch get a sync of their folder. Steps run on a thread of
// their own while the next batch is read and hashed; they never run at the same time.
class ScanCommitter {
 public:
  // A batch whose timelines are in place (or were dropped), with each file's outcome.
  struct Done {
    size_t start = 0;  // index of the batch's first file in the walk
    std::vector<ScanBatch::Outcome> outcomes;
  };

  explicit ScanCommitter(std::string root) : root_(std::move(root)) {}
  ScanCommitter(const ScanCommitter&) = delete;
  ScanCommitter& operator=(const ScanCommitter&) = delete;
  ~ScanCommitter() {
    if (running_.valid()) running_.wait();
  }

  // Hands over a prepared batch starting at walk index start; answers the batch before it once
  // its timelines are in place.
  std::optional<Done> add(std::unique_ptr<ScanBatch> batch, size_t start) {
    std::optional<Done> done = settle();
    newest_ = Staged{std::move(batch), start};
    try {
      running_ = std::async(std::launch::async, [this] { return step(); });
    } catch (const std::system_error&) {
      std::promise<std::optional<Done>> now;  // no thread to spare: the step runs here
      now.set_value(step());
      running_ = now.get_future();
    }
    return done;
  }

  // Moves the last batch's timelines into place; answers the last two batches.
  std::vector<Done> finish() {
    std::vector<Done> done;
    if (auto d = settle()) done.push_back(std::move(*d));
    if (auto d = step()) done.push_back(std::move(*d));
    if (timelinesMoved_) syncStoreFolder(kTimelinesDirName);
    return done;
  }

 private:
  struct Staged {
    std::unique_ptr<ScanBatch> batch;
    size_t start = 0;
    bool durable = false;       // what it staged is on disk
    bool objectsMoved = false;  // some of its objects were moved into place
  };

  // Waits for the running step; what it answered.
  std::optional<Done> settle() {
    if (!running_.valid()) return std::nullopt;
    return running_.get();
  }

  std::optional<Done> step() {
    std::optional<Staged> older = std::exchange(objectsMoved_, std::nullopt);
    std::optional<Staged> newer = std::exchange(newest_, std::nullopt);
    if (!older && !newer) return std::nullopt;
    bool synced = true;
    if (newer && newer->batch->staged()) {
      // The newest batch's bytes, and the objects the step before moved.
      synced = syncFileSystemOf(toOSPath(viewerStoreDir(root_)));
    } else if (older && older->objectsMoved) {
      syncStoreFolder(kObjectsDirName);
    }
    const StoreLock lock = takeStoreLock(root_);
    std::optional<Done> done;
    if (older) {
      bool moved = false;
      done = Done{older->start, older->batch->moveTimelines(older->durable && synced, moved)};
      timelinesMoved_ = moved;
    }
    if (newer) {
      newer->durable = synced;
      newer->objectsMoved = newer->batch->moveObjects(synced);
      objectsMoved_ = std::move(newer);
    }
    return done;
  }

  // Makes the moves into a folder of the store durable.
  void syncStoreFolder(const char* name) const {
    syncParentDir(toOSPath(storeSubdir(root_, name)) + "/");
  }

  const std::string root_;
  std::optional<Staged> newest_;        // handed over, nothing moved yet
  std::optional<Staged> objectsMoved_;  // its timelines wait for the next step
  bool timelinesMoved_ = false;         // by the last step
  std::future<std::optional<Done>> running_;
};

// Walks the project recording each eligible file with source, in batches (see ScanBatch) read
// and hashed on every core. The baseline scan also sweeps what writers killed mid-write left:
// temporary files in the store and, from saves, beside the project's files.
void recordAll(const std::string& rootPath, const std::string& source,
               std::vector<std::string>* externalPaths,
               const std::function<void()>& beforeReading = {}) {
  const std::string root = normPath(rootPath);
  if (!isProjectRoot(root)) return;
  ensureViewerStore(root);
  const bool sweep = source == "init";
  if (sweep) {
    for (const char* name : {kObjectsDirName, kTimelinesDirName, kToursDirName}) {
      sweepStaleTempFiles(toOSPath(storeSubdir(root, name)));
    }
  }
  struct Candidate {
    std::string file;  // normalized
    std::string rel;
    PathLinks links;
  };
  std::vector<Candidate> files;
  walkProjectEntries(root, [&](const WalkEntry& entry) {
    const std::string& file = entry.path;
    if (sweep && isTempFileName(entry.name)) {
      const auto slash = file.find_last_of('/');
      sweepStaleTempFiles(toOSPath(file.substr(0, slash)));
      return;
    }
    if (auto rel = recordablePath(root, file)) {
      files.push_back(
          {file, std::move(*rel), entry.isSymlink ? PathLinks::Unknown : PathLinks::None});
    }
  });

  if (beforeReading) beforeReading();
  const auto note = [&](const ScanCommitter::Done& done) {
    for (size_t i = 0; i < done.outcomes.size(); ++i) {
      const Candidate& c = files[done.start + i];
      bool external = done.outcomes[i] == ScanBatch::Outcome::External;
      if (done.outcomes[i] == ScanBatch::Outcome::Again) {
        const StoreLock lock = takeStoreLock(root);
        external =
            recordChecked(root, c.rel, toOSPath(c.file), source, "", currentTimeMs()).external;
      }
      if (external && externalPaths != nullptr) externalPaths->push_back(c.file);
    }
  };
  const StoreNames names(root);
  ScanCommitter committer(root);
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kScanMaxThreads);
  for (size_t start = 0, count = 0; start < files.size(); start += count) {
    const size_t left = files.size() - start;
    count = left >= 2 * kScanBatchFiles ? kScanBatchFiles
                                        : std::min(left, std::max(kScanTailBatchFiles, left / 2));
    auto batch = std::make_unique<ScanBatch>(root, source, currentTimeMs(), count, names);
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        const Candidate& c = files[start + i];
        batch->prepare(i, c.rel, toOSPath(c.file), c.links);
      }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < cores && t < count; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads; this one still does the work
      }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (auto done = committer.add(std::move(batch), start)) note(*done);
  }
  for (const auto& done : committer.finish()) note(done);
}

}  // namespace

StoreLock takeStoreLock(const std::string& normRoot) {
  StoreLock lock;
  const std::string dir = toOSPath(viewerStoreDir(normRoot));
  lock.local_ = std::unique_lock(localStoreMutex(dir));
  const std::string file = joinPath(dir, kStoreLockName);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  }
  lock.fd_ = fd;
  return lock;
}

bool isProjectRoot(std::string_view normRoot) {
  if (normRoot.empty()) return false;
  if (kNativePathFlavor == PathFlavor::Windows) {
    return (normRoot.size() >= 3 && normRoot[1] == ':' && normRoot[2] == '/') ||
           normRoot.starts_with("//");
  }
  return normRoot.front() == '/';
}

std::string viewerStoreDir(const std::string& rootPath) {
  return joinPath(rootPath, kViewerStoreName);
}

void ensureViewerStore(const std::string& rootPath) {
  const std::string root = normPath(rootPath);
  if (!isProjectRoot(root)) return;
  for (const char* name : {kObjectsDirName, kTimelinesDirName, kToursDirName}) {
    ensureDir(toOSPath(storeSubdir(root, name)), 0755);
  }
  // Keeps the store out of the project's version control, as tools with caches inside a project
  // do. Written once: a user's own edit of the file is left alone.
  const std::string ignore = toOSPath(joinPath(viewerStoreDir(root), kStoreIgnoreName));
  struct stat st {};
  if (::lstat(ignore.c_str(), &st) != 0 && errno == ENOENT) {
    const int fd = ::open(ignore.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      writeAllTo(fd, kStoreIgnoreContent);
      ::close(fd);
    }
  }
}

StoreLock::StoreLock(StoreLock&& other) noexcept : local_(std::move(other.local_)), fd_(other.fd_) {
  other.fd_ = -1;
}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    release();
    local_ = std::move(other.local_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StoreLock::~StoreLock() {
  release();
}

void StoreLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  fd_ = -1;
  if (local_.owns_lock()) local_.unlock();
}

StoreLock lockViewerStore(const std::string& rootPath) {
  ensureViewerStore(rootPath);
  return takeStoreLock(normPath(rootPath));
}

RelativePath relativeInRoot(const std::string& rootPath, const std::string& filePath) {
  std::string root = normPath(rootPath);
  if (!isProjectRoot(root)) return {};
  if (root.back() == '/') root.pop_back();
  const std::string file = normPath(filePath);
  const std::string prefix = root + "/";
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return {};
  return {file.substr(prefix.size()), true};
}

std::string timelineMetaFile(const std::string& rootPath, const std::string& relPath) {
  return joinPath(storeSubdir(normPath(rootPath), kTimelinesDirName), sha256Hex(relPath) + ".json");
}

std::string snapshotObjectFile(const std::string& rootPath, const std::string& hash) {
  return joinPath(storeSubdir(normPath(rootPath), kObjectsDirName), hash);
}

std::vector<json> readTimelineEntries(const std::string& rootPath, const std::string& relPath) {
  std::vector<json> entries;
  if (!isProjectRoot(normPath(rootPath))) return entries;
  loadTimeline(toOSPath(timelineMetaFile(rootPath, relPath)), entries);
  return entries;
}

bool writeTimelineEntries(const std::string& rootPath, const std::string& relPath,
                          const std::vector<json>& entries) {
  if (!isProjectRoot(normPath(rootPath))) return false;
  // The document keeps its mode, which follows that of the file it describes.
  struct stat st {};
  const std::string file = toOSPath(timelineMetaFile(rootPath, relPath));
  const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0644;
  return writeTimelineFile(rootPath, relPath, entries, mode);
}

std::string readSnapshotObject(const std::string& rootPath, const std::string& hash) {
  if (!isObjectHash(hash) || !isProjectRoot(normPath(rootPath))) return "";
  return readWholeFile(toOSPath(snapshotObjectFile(rootPath, hash))).value_or("");
}

std::optional<std::string> loadVerifiedSnapshotObject(const std::string& rootPath,
                                                      const std::string& hash) {
  if (!isObjectHash(hash) || !isProjectRoot(normPath(rootPath))) return std::nullopt;
  auto content = readWholeFile(toOSPath(snapshotObjectFile(rootPath, hash)));
  if (!content || sha256Hex(*content) != hash) return std::nullopt;
  return content;
}

LineDiff countLineDiff(std::string_view oldText, std::string_view newText) {
  if (oldText == newText) return {};
  const auto split = [](std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (;;) {
      const size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) {
        lines.push_back(text.substr(start));
        return lines;
      }
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  };
  const auto oldLines = split(oldText);
  const auto newLines = split(newText);
  std::unordered_map<std::string_view, int64_t> remaining;
  remaining.reserve(oldLines.size());
  for (std::string_view line : oldLines) ++remaining[line];
  int64_t common = 0;
  for (std::string_view line : newLines) {
    const auto it = remaining.find(line);
    if (it != remaining.end() && it->second > 0) {
      --it->second;
      ++common;
    }
  }
  return {static_cast<int64_t>(newLines.size()) - common,
          static_cast<int64_t>(oldLines.size()) - common};
}

SnapshotResult recordFileSnapshot(const std::string& rootPath, const std::string& filePath,
                                  const std::string& source, const std::string& label) {
  return recordFileSnapshotAt(rootPath, filePath, source, label, currentTimeMs());
}

SnapshotResult recordFileSnapshotAt(const std::string& rootPath, const std::string& filePath,
                                    const std::string& source, const std::string& label,
                                    int64_t nowMs) {
  if (!recordablePath(rootPath, filePath)) return {};
  const StoreLock lock = lockViewerStore(rootPath);
  return recordFileSnapshotLocked(rootPath, filePath, source, label, nowMs);
}

SnapshotResult recordFileSnapshotLocked(const std::string& rootPath, const std::string& filePath,
                                        const std::string& source, const std::string& label,
                                        int64_t nowMs) {
  const auto rel = recordablePath(rootPath, filePath);
  if (!rel) return {};
  return recordChecked(normPath(rootPath), *rel, toOSPath(normPath(filePath)), source, label,
                       nowMs);
}

std::optional<ReplaceError> writeProjectFileLocked(const std::string& rootPath,
                                                   const std::string& filePath,
                                                   std::string_view content) {
  const std::string file = normPath(filePath);
  return replaceFileContent(toOSPath(file), content, [&] {
    return recordFileSnapshotLocked(rootPath, file, "external", "", currentTimeMs()).current;
  });
}

void walkProjectFiles(const std::string& rootPath,
                      const std::function<void(const std::string& file)>& fn) {
  walkProjectEntries(rootPath, [&](const WalkEntry& entry) { fn(entry.path); });
}

void scanProjectBaseline(const std::string& rootPath, const std::function<void()>& beforeReading) {
  recordAll(rootPath, "init", nullptr, beforeReading);
}

std::vector<std::string> rescanProjectChanges(const std::string& rootPath) {
  std::vector<std::string> changed;
  recordAll(rootPath, "external", &changed);
  return changed;
}

}  // namespace vantle
