#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantle {

/// Reads a whole file; nothing when it cannot be read, with the reason in err and the call that
/// failed ("open" or "read") in failedCall.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code* err = nullptr,
                                         const char** failedCall = nullptr);

/// Whether the path names a folder, following symbolic links.
bool isDirectory(const std::string& osPath);

/// Ending of every temporary file a write makes beside its target; nothing else carries it, so
/// those a killed writer left behind can be told apart and swept.
inline constexpr std::string_view kTempFileSuffix = ".vantle-tmp";
/// A temporary file untouched this long belongs to no live writer.
inline constexpr int64_t kStaleTempFileSeconds = 3600;

/// Writes a file through a temporary file in the same folder renamed over the target, so a crash
/// or a concurrent reader never sees half a file. The data reach the disk before the rename and
/// the rename before the return. The parent folder must exist.
std::error_code writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

/// writeFileAtomic without its syncs, for files that describe the running process and mean
/// nothing once it is gone (a crash ends it too): readers still never see half a file.
std::error_code writeFileReplacing(const std::string& path, std::string_view data,
                                   mode_t mode = 0644);

/// The first half of writeFileAtomic, for writing many files with shared syncs: data written to a
/// temporary file beside path with its mode, not synced. The name of
/// the temporary file, or nothing (and nothing left behind) when it could not be written. Once
/// syncFileSystemOf has made it durable, renaming it over path completes the write.
std::optional<std::string> stageFileBeside(const std::string& path, std::string_view data,
                                           mode_t mode = 0644);

/// Data written for a file not yet in its place, as stageFileBeside writes it. When asked for and
/// the file system has them, a file without a name in the target's folder: putting it in place
/// then makes one folder entry instead of making one, renaming it and removing it (the work that
/// costs most in folders of thousands of files), and a crash leaves nothing behind. Such a file
/// holds a descriptor until it is placed, so only a bounded number are held at a time; past
/// that, and where the file system has none, a temporary file beside the target is written.
class StagedFile {
 public:
  /// The data staged for path with its mode, or nothing (and nothing left behind); unnamed asks
  /// for a file without a name, which only placeNew can put in place.
  static std::optional<StagedFile> stage(const std::string& path, std::string_view data,
                                         mode_t mode, bool unnamed);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  /// Puts it at path unless something is there; 0 or an errno value (EEXIST when something
  /// is). Once placed or dropped it is gone either way.
  int placeNew(const std::string& path);
  /// Puts it at path, replacing what is there; 0 or an errno value (EINVAL for one staged
  /// unnamed).
  int placeOver(const std::string& path);
  /// Drops the data.
  void drop();

 private:
  StagedFile() = default;

  int fd_ = -1;       // a file without a name, or -1
  std::string temp_;  // else the temporary file's name
};

/// Makes everything written so far to the file system holding path durable, data and metadata,
/// with one sync of that file system instead of one per file. False when that failed.
bool syncFileSystemOf(const std::string& path);

/// A temporary file "<dir>/.<base>.XXXXXX.vantle-tmp" opened for writing beside path, or -1 with
/// errno set; tmpPath receives its name.
int createTempBeside(const std::string& path, std::string& tmpPath);

/// Writes all of data at the current offset; false with errno set on failure.
bool writeAllTo(int fd, std::string_view data);

/// Makes a rename or creation inside the folder of path durable.
void syncParentDir(const std::string& path);

/// Whether a file name is that of a write's temporary file.
bool isTempFileName(std::string_view name);

/// Removes the temporary files in dir (not below it) that were last changed more than
/// kStaleTempFileSeconds ago: leftovers of writers killed mid-write.
void sweepStaleTempFiles(const std::string& dir);

/// Moves from to to without ever replacing an entry at to; 0 or an errno value (EEXIST when
/// something is there).
int renameNoReplace(const std::string& from, const std::string& to);

/// Creates a folder and its parents with the given mode (existing folders are left as they are).
std::error_code ensureDir(const std::string& path, mode_t mode = 0755);

}  // namespace vantle
