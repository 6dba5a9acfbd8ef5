/*
 * Wraps POSIX calls for whole-file reads and for writes that never expose half a file. In
 * writeThroughTemp, createTempBeside makes a dot-prefixed file ending in kTempFileSuffix next to
 * the target, writeAllTo fills it, fchmod sets the mode, and rename swaps it in, with syncs of
 * file and folder when durability is asked. StagedFile splits this into stage and place, so many
 * files can share one syncFileSystemOf. It prefers a nameless O_TMPFILE descriptor, bounded by a
 * process-wide counter, and otherwise a named temporary.
 */
#include "core/common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>

namespace vantle {
namespace {

std::error_code lastError() {
  return {errno, std::system_category()};
}

std::error_code writeThroughTemp(const std::string& path, std::string_view data, mode_t mode,
                                 bool durable) {
  std::string tmp;
  const int fd = createTempBeside(path, tmp);
  if (fd < 0) return lastError();
  std::error_code ec;
  if (!writeAllTo(fd, data)) ec = lastError();
  // mkostemps creates the file as 0600. fchmod then sets exactly mode, free of the umask.
  if (!ec && ::fchmod(fd, mode) != 0) ec = lastError();
  // Without this a crash soon after the rename can leave the new name on an empty file.
  if (!ec && durable && ::fsync(fd) != 0) ec = lastError();
  // close runs on every path so the descriptor is released. Its error counts only when nothing
  // failed earlier.
  if (::close(fd) != 0 && !ec) ec = lastError();
  if (!ec && ::rename(tmp.c_str(), path.c_str()) != 0) ec = lastError();
  // On any failure the temporary is removed and the target is left as it was.
  if (ec) {
    ::unlink(tmp.c_str());
    return ec;
  }
  // The folder sync makes the rename durable. Its failure is not reported.
  if (durable) syncParentDir(path);
  return ec;
}

}  // namespace

bool writeAllTo(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  // write may take fewer bytes than asked, so the loop advances by what it took and retries on
  // EINTR.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path, std::error_code* err,
                                         const char** failedCall) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (err != nullptr) *err = lastError();
    if (failedCall != nullptr) *failedCall = "open";
    return std::nullopt;
  }
  std::string out;
  struct stat st {};
  // The size only pre-sizes the buffer. Reading continues until read returns 0, so a file that
  // grows or reports size 0 is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err != nullptr) *err = lastError();
      if (failedCall != nullptr) *failedCall = "read";
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool isDirectory(const std::string& osPath) {
  struct stat st {};
  return !osPath.empty() && ::stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int createTempBeside(const std::string& path, std::string& tmpPath) {
  // Example: "/a/b/state.json" gives "/a/b/.state.json.XXXXXX.vantle-tmp". mkostemps replaces the
  // six X's, which must sit just before the suffix whose length it is given.
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  tmpPath = dir + "." + base + ".XXXXXX" + std::string(kTempFileSuffix);
  return ::mkostemps(tmpPath.data(), static_cast<int>(kTempFileSuffix.size()), O_CLOEXEC);
}

void syncParentDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::error_code writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return writeThroughTemp(path, data, mode, true);
}

std::error_code writeFileReplacing(const std::string& path, std::string_view data, mode_t mode) {
  return writeThroughTemp(path, data, mode, false);
}

std::optional<std::string> stageFileBeside(const std::string& path, std::string_view data,
                                           mode_t mode) {
  std::string tmp;
  const int fd = createTempBeside(path, tmp);
  if (fd < 0) return std::nullopt;
  bool ok = writeAllTo(fd, data) && ::fchmod(fd, mode) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  return tmp;
}

namespace {

// Descriptors that staged files may hold at a time: a share of the process's limit, so that
// a scan never takes the descriptors other work needs.
std::atomic<long>& unnamedHeld() {
  static std::atomic<long> held{0};
  return held;
}

long unnamedBudget() {
  // Computed once as a quarter of the soft descriptor limit, at most 4096. When /proc/self/fd is
  // not reachable it is 0, which turns unnamed staging off. Example: a limit of 1024 gives 256.
  static const long budget = [] {
    struct rlimit limit {};
    // They are linked into place through their names under /proc.
    if (::access("/proc/self/fd", X_OK) != 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0L;
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur / 4, 4096));
  }();
  return budget;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // Examples: "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in dir holding data with mode; -1 when it cannot be made.
int writeUnnamed(const std::string& dir, std::string_view data, mode_t mode) {
  // The slot is taken before the check, so two threads racing for the last one cannot both pass.
  // The loser gives its slot back.
  if (unnamedHeld().fetch_add(1) >= unnamedBudget()) {
    unnamedHeld().fetch_sub(1);
    return -1;
  }
  // O_TMPFILE opens the folder and makes a nameless file in it. On file systems without support
  // the call fails, and stage falls back.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 && writeAllTo(fd, data) && ::fchmod(fd, mode) == 0) return fd;
  if (fd >= 0) ::close(fd);
  unnamedHeld().fetch_sub(1);
  return -1;
}

}  // namespace

std::optional<StagedFile> StagedFile::stage(const std::string& path, std::string_view data,
                                            mode_t mode, bool unnamed) {
  StagedFile staged;
  // A failed or unrequested unnamed file leaves fd_ at -1, so control passes to the named
  // temporary.
  if (unnamed) staged.fd_ = writeUnnamed(parentOf(path), data, mode);
  if (staged.fd_ >= 0) return staged;
  auto temp = stageFileBeside(path, data, mode);
  if (!temp) return std::nullopt;
  staged.temp_ = std::move(*temp);
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::exchange(other.temp_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

StagedFile::~StagedFile() {
  drop();
}

int StagedFile::placeNew(const std::string& path) {
  if (fd_ < 0) {
    if (temp_.empty()) return ENOENT;
    // The temporary is cleared whether or not the move worked, so the object holds nothing
    // afterwards.
    const int err = renameNoReplace(temp_, path);
    if (err != 0) ::unlink(temp_.c_str());
    temp_.clear();
    return err;
  }
  // Linking through the descriptor's name needs no privilege, unlike linking the descriptor.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const int err =
      ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  // drop closes the descriptor and returns its budget slot. The data persist only through a
  // successful link.
  drop();
  return err;
}

int StagedFile::placeOver(const std::string& path) {
  // A file without a name can only be linked to a free one (staged for placeNew alone).
  if (fd_ >= 0 || temp_.empty()) {
    drop();
    return EINVAL;
  }
  const int err = ::rename(temp_.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (err != 0) ::unlink(temp_.c_str());
  temp_.clear();
  return err;
}

void StagedFile::drop() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    unnamedHeld().fetch_sub(1);
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool syncFileSystemOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Since Linux 5.8 syncfs also reports write-back errors of the file system.
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool isTempFileName(std::string_view name) {
  // The length test keeps a bare ".vantle-tmp" from counting.
  return name.size() > kTempFileSuffix.size() && name.front() == '.' &&
         name.ends_with(kTempFileSuffix);
}

void sweepStaleTempFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* ent = ::readdir(d)) {
    if (!isTempFileName(ent->d_name)) continue;
    struct stat st {};
    // Symbolic links and folders with the suffix are skipped. A file is removed once its mtime is
    // at least kStaleTempFileSeconds old.
    if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtim.tv_sec < kStaleTempFileSeconds) {
      continue;
    }
    ::unlinkat(::dirfd(d), ent->d_name, 0);
  }
  ::closedir(d);
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: test, then move. EINVAL may also mean a folder moved into
  // itself, which the plain call reports the same way.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::error_code ensureDir(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::error_code{}
                               : std::make_error_code(std::errc::not_a_directory);
  }
  // The search starts before the last character, so a trailing slash is not the split point.
  // Example: "/a/b/" splits at index 2 and makes "/a" first.
  const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) {
    if (auto ec = ensureDir(path.substr(0, slash), mode)) return ec;
  }
  // EEXIST is accepted, so a folder made concurrently by someone else is not an error.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return lastError();
  return {};
}

}  // namespace vantle
