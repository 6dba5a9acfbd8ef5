#pragma once

// The per-project store ".viewer": content objects named by their SHA-256, one timeline document
// per file, and the tours folder. Every store operation fails silently and leaves what exists
// unchanged; nothing here throws.

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_replace.h"

namespace vantle {

inline constexpr const char* kViewerStoreName = ".viewer";
inline constexpr const char* kObjectsDirName = "objects";
inline constexpr const char* kTimelinesDirName = "timelines";
inline constexpr const char* kToursDirName = "tours";
// Keeps the store out of version control.
inline constexpr const char* kStoreIgnoreName = ".gitignore";
inline constexpr std::string_view kStoreIgnoreContent = "*\n";
// Lock file of the store; every read-decide-write holds it (see StoreLock).
inline constexpr const char* kStoreLockName = ".lock";

inline constexpr size_t kTimelineMaxEntries = 150;
inline constexpr int64_t kMaxSnapshotBytes = 2097152;  // 2 MiB; one byte more is not recorded
inline constexpr size_t kBinarySniffBytes = 8192;
inline constexpr int64_t kExternalMergeWindowMs = 5000;
inline constexpr int64_t kSaveMergeWindowMs = 60000;
// The baseline scan reads directories down to this depth below the project folder.
inline constexpr int kBaselineMaxDepth = 6;

/// Whether a normalized path can be a project folder: non-empty and absolute. An empty or
/// relative root would put the store into the process's working folder, so it names no store.
bool isProjectRoot(std::string_view normRoot);

/// "<root>/.viewer" of a normalized root.
std::string viewerStoreDir(const std::string& rootPath);

/// Creates ".viewer" with "objects", "timelines" and "tours" (mode 0755, parents included) and a
/// ".gitignore" holding "*". Existing entries are left untouched, so a second call writes
/// nothing. Failures are ignored.
void ensureViewerStore(const std::string& rootPath);

/// Exclusive hold on one project's store: a mutex for the tasks of this process and an flock on
/// ".viewer/.lock" for other processes showing the same folder. Released on destruction. When the
/// lock file cannot be opened (no store, read-only folder) only the in-process mutex is held;
/// writes into such a store fail anyway.
class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

  /// Whether the cross-process lock is held (false only in the degraded case above).
  bool crossProcess() const { return fd_ >= 0; }

 private:
  friend StoreLock takeStoreLock(const std::string& normRoot);
  void release();

  std::unique_lock<std::mutex> local_;
  int fd_ = -1;
};

/// Creates the store folders when missing and takes the store lock of a project, waiting for
/// other holders.
StoreLock lockViewerStore(const std::string& rootPath);
/// The lock alone, for callers that made sure the store exists; normRoot is normalized.
StoreLock takeStoreLock(const std::string& normRoot);

struct RelativePath {
  std::string rel;
  bool inside = false;
};

/// The file's path below the project folder, compared byte for byte; the folder itself is not
/// inside. Nothing is inside a root that isProjectRoot rejects.
RelativePath relativeInRoot(const std::string& rootPath, const std::string& filePath);

/// Path of the timeline document of a project-relative path.
std::string timelineMetaFile(const std::string& rootPath, const std::string& relPath);

/// Path of the object file of a hash (which must satisfy isObjectHash).
std::string snapshotObjectFile(const std::string& rootPath, const std::string& hash);

/// Entries of a timeline, oldest first; empty when the document is missing, unreadable or does
/// not parse. Entries that are not JSON objects are dropped.
std::vector<nlohmann::json> readTimelineEntries(const std::string& rootPath,
                                                const std::string& relPath);

/// Writes the document with the newest kTimelineMaxEntries entries, atomically; false when it
/// could not be written. The caller holds the store lock.
bool writeTimelineEntries(const std::string& rootPath, const std::string& relPath,
                          const std::vector<nlohmann::json>& entries);

/// Content of an object as text; "" when the hash is malformed or the object cannot be read.
std::string readSnapshotObject(const std::string& rootPath, const std::string& hash);

/// Content of an object whose bytes still hash to its name; nothing when the hash is malformed,
/// the object is missing or unreadable, or its bytes no longer match. Restores use this so that a
/// damaged object is never written into a user's file.
std::optional<std::string> loadVerifiedSnapshotObject(const std::string& rootPath,
                                                      const std::string& hash);

struct LineDiff {
  int64_t added = 0;
  int64_t removed = 0;
  bool operator==(const LineDiff&) const = default;
};

/// Multiset line comparison: lines of newText not matched in oldText, and the reverse.
LineDiff countLineDiff(std::string_view oldText, std::string_view newText);

struct SnapshotResult {
  std::vector<nlohmann::json> entries;  // oldest first
  bool external = false;                // an "external" entry was appended or merged
  bool current = false;  // the newest entry holds the file's content and its object is stored
};

/// Records the file's current content in its timeline. source is "init", "save", "external" or
/// "restore"; label is set only on appended entries. Takes the store lock.
SnapshotResult recordFileSnapshot(const std::string& rootPath, const std::string& filePath,
                                  const std::string& source, const std::string& label);

/// recordFileSnapshot with the caller's clock (milliseconds since 1970-01-01 UTC).
SnapshotResult recordFileSnapshotAt(const std::string& rootPath, const std::string& filePath,
                                    const std::string& source, const std::string& label,
                                    int64_t nowMs);

/// recordFileSnapshot for a caller that already holds the store lock of rootPath.
SnapshotResult recordFileSnapshotLocked(const std::string& rootPath, const std::string& filePath,
                                        const std::string& source, const std::string& label,
                                        int64_t nowMs);

/// Replaces a project file's content whole (replaceFileContent), keeping its current content as
/// an "external" version first when it has to be written in place. The caller holds the store
/// lock of rootPath.
std::optional<ReplaceError> writeProjectFileLocked(const std::string& rootPath,
                                                   const std::string& filePath,
                                                   std::string_view content);

/// Calls fn with the normalized path of every file the baseline scan visits: directories down to
/// kBaselineMaxDepth, skipping the hidden and lazy names, not following symbolic links.
void walkProjectFiles(const std::string& rootPath,
                      const std::function<void(const std::string& file)>& fn);

/// Records every eligible file with source "init": new files get their first entry, files changed
/// while the project was closed an "external" one. Unchanged files cost a read and a hash.
/// beforeReading, when given, runs once the files are listed and before the first is read.
void scanProjectBaseline(const std::string& rootPath,
                         const std::function<void()>& beforeReading = {});

/// Records every eligible file as an outside change and answers the paths that gained an
/// "external" entry, in walk order. For when change notifications were lost.
std::vector<std::string> rescanProjectChanges(const std::string& rootPath);

}  // namespace vantle
