#include "core/files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/common/file_io.h"

namespace vantle {
namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

std::error_code lastError() {
  return {errno, std::system_category()};
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path symbolic links lead to, also when the last one dangles (a save then creates what it
// names, as an editor writing through the link would).
std::optional<std::string> followLinks(std::string path, std::error_code& ec) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      ec = lastError();
      return std::nullopt;
    }
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return std::nullopt;
}

std::optional<ReplaceError> failure(std::error_code ec) {
  return ReplaceError{ec, false};
}

// Whether a new inode renamed over the file would be the same file to its users.
bool renameKeepsIdentity(int fd, const struct stat& st, const std::string& target) {
  if (st.st_nlink != 1 || st.st_uid != ::geteuid()) return false;
  // Extended attributes (access lists, labels) would not move to the new inode.
  if (::flistxattr(fd, nullptr, 0) > 0) return false;
  return ::access(folderOf(target).c_str(), W_OK | X_OK) == 0;
}

// A synced temporary file beside target renamed over it. tried stays false, with nothing
// changed, when no temporary file with the file's group can be made; then an error when a step
// fails.
std::optional<ReplaceError> replaceByRename(const std::string& target, const struct stat& st,
                                            std::string_view content, bool& tried) {
  tried = false;
  std::string tmp;
  const int fd = createTempBeside(target, tmp);
  if (fd < 0) return std::nullopt;
  struct stat tmpStat {};
  if (::fstat(fd, &tmpStat) != 0 ||
      (tmpStat.st_gid != st.st_gid && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  tried = true;
  std::error_code ec;
  if (!writeAllTo(fd, content)) ec = lastError();
  if (!ec && ::fchmod(fd, st.st_mode & 07777) != 0) ec = lastError();
  if (!ec && ::fsync(fd) != 0) ec = lastError();
  if (::close(fd) != 0 && !ec) ec = lastError();
  if (!ec && ::rename(tmp.c_str(), target.c_str()) != 0) ec = lastError();
  if (ec) {
    ::unlink(tmp.c_str());
    return failure(ec);
  }
  syncParentDir(target);
  return std::nullopt;
}

std::optional<ReplaceError> replaceInPlace(int fd, const struct stat& st,
                                           std::string_view content) {
  // Reserving the blocks first makes a full disk fail here, before a byte is changed.
  if (static_cast<off_t>(content.size()) > st.st_size &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return failure(lastError());
  }
  if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAllTo(fd, content) ||
      ::ftruncate(fd, static_cast<off_t>(content.size())) != 0 || ::fdatasync(fd) != 0) {
    return failure(lastError());
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReplaceError> replaceFileContent(const std::string& osPath, std::string_view content,
                                               const KeepCurrentContent& keepCurrent) {
  std::error_code ec;
  const auto target = followLinks(osPath, ec);
  if (!target) return failure(ec);
  // Opening for writing asks the system whether this user may write the file.
  const int fd = ::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return failure(lastError());
    if ((ec = writeFileAtomic(*target, content, 0644))) return failure(ec);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Pipes and devices have no content to replace.
    ec = S_ISREG(st.st_mode) || st.st_mode == 0
             ? lastError()
             : std::make_error_code(std::errc::operation_not_supported);
    ::close(fd);
    return failure(ec);
  }
  std::optional<ReplaceError> result;
  bool renamed = false;
  if (renameKeepsIdentity(fd, st, *target)) result = replaceByRename(*target, st, content, renamed);
  if (!renamed) {
    if (!keepCurrent || !keepCurrent()) {
      result = ReplaceError{std::make_error_code(std::errc::operation_not_permitted), true};
    } else {
      result = replaceInPlace(fd, st, content);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace vantle
