#include "core/files/file_edit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/files/text.h"

namespace vantle {
namespace {

std::error_code lastError() {
  return {errno, std::system_category()};
}

EditError refused(EditError::Kind kind) {
  return {kind, ""};
}

EditError systemError(std::string message) {
  return {EditError::Kind::System, std::move(message)};
}

bool exists(const std::string& osPath) {
  struct stat st {};
  return ::lstat(osPath.c_str(), &st) == 0;
}

bool sameEntry(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string parentOf(const std::string& normalized) {
  return normPath(normalized + "/..");
}

// Moves from to to without ever replacing an entry at to; 0 or an errno value.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: test, then move. EINVAL may also mean a folder moved into
  // itself, which the plain call reports the same way.
  if (exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string renameErrorText(const std::string& from, const std::string& to, int err) {
  return osErrorText("rename", from, to, {err, std::system_category()});
}

// Trims white space, then every "/" and "\" at both ends.
std::string_view trimEntryName(std::string_view raw) {
  std::string_view name = trimSpace(raw);
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  return name;
}

// Whether any piece between "/" and "\" is "." or "..".
bool hasDotPiece(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(start, end - start);
    if (piece == "." || piece == "..") return true;
    start = end + 1;
  }
  return false;
}

int64_t nowNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::optional<EditError> writeFileContent(const std::string& path, std::string_view content) {
  std::string target = toOSPath(path);
  mode_t mode = 0644;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link points at, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return systemError(
          osErrorText("open", path, std::make_error_code(std::errc::is_a_directory)));
    mode = st.st_mode & 07777;
  }
  if (const auto ec = writeFileAtomic(target, content, mode)) {
    return systemError(osErrorText("open", path, ec));
  }
  return std::nullopt;
}

EditResult createEntry(const std::string& parentDir, std::string_view rawName,
                       std::string_view kind) {
  const std::string_view name = trimEntryName(rawName);
  if (parentDir.empty() || name.empty() || hasDotPiece(name)) {
    return {"", refused(EditError::Kind::InvalidName)};
  }
  const std::string target = normPath(joinPath(parentDir, name));
  const std::string osTarget = toOSPath(target);
  if (exists(osTarget)) return {"", refused(EditError::Kind::EntryExists)};
  if (kind == "directory") {
    if (const auto ec = ensureDir(osTarget, 0755)) {
      return {"", systemError(osErrorText("mkdir", osTarget, ec))};
    }
    return {target, std::nullopt};
  }
  ensureDir(toOSPath(parentOf(target)), 0755);  // a failure shows in the create below
  // O_EXCL: an entry that appeared since the test above is never truncated.
  const int fd = ::open(osTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {"", refused(EditError::Kind::EntryExists)};
    return {"", systemError(osErrorText("open", osTarget, lastError()))};
  }
  ::close(fd);
  return {target, std::nullopt};
}

EditResult renameEntry(const std::string& oldPath, std::string_view rawNewName) {
  const std::string_view newName = trimSpace(rawNewName);
  if (oldPath.empty() || newName.empty() || newName == "." || newName == ".." ||
      newName.find_first_of("/\\:*\"<>|") != std::string_view::npos) {
    return {"", refused(EditError::Kind::InvalidName)};
  }
  const std::string from = normPath(oldPath);
  const std::string target = normPath(joinPath(parentOf(from), newName));
  const std::string osFrom = toOSPath(from);
  const std::string osTarget = toOSPath(target);
  if (from != target && exists(osTarget)) {
    // A case-insensitive file system reports the new spelling of the same entry as existing.
    if (!sameEntry(osFrom, osTarget)) return {"", refused(EditError::Kind::EntryExists)};
    if (::rename(osFrom.c_str(), osTarget.c_str()) != 0) {
      return {"", systemError(renameErrorText(osFrom, osTarget, errno))};
    }
    return {target, std::nullopt};
  }
  if (from == target) {
    if (::rename(osFrom.c_str(), osTarget.c_str()) != 0) {
      return {"", systemError(renameErrorText(osFrom, osTarget, errno))};
    }
    return {target, std::nullopt};
  }
  if (const int err = renameNoReplace(osFrom, osTarget)) {
    if (err == EEXIST) return {"", refused(EditError::Kind::EntryExists)};
    return {"", systemError(renameErrorText(osFrom, osTarget, err))};
  }
  return {target, std::nullopt};
}

std::string trashDir() {
  return joinPath(appDataDir(), "Trash");
}

TrashResult moveToTrash(const std::string& path) {
  if (path.empty()) return {"", "", refused(EditError::Kind::PathEmpty)};
  const std::string original = normPath(path);
  const std::string trash = trashDir();
  ensureDir(toOSPath(trash), 0755);  // a failure shows in the move below
  const std::string osFrom = toOSPath(original);
  const std::string base = rootName(original);
  // Two deletions of one name within a nanosecond would collide; take the next tick then.
  for (int attempt = 0;; ++attempt) {
    const std::string target = joinPath(trash, std::to_string(nowNanoseconds()) + "_" + base);
    const int err = renameNoReplace(osFrom, toOSPath(target));
    if (err == 0) return {normPath(target), original, std::nullopt};
    if (err != EEXIST || attempt >= 8) {
      return {"", "", systemError(renameErrorText(osFrom, toOSPath(target), err))};
    }
  }
}

std::optional<EditError> restoreTrashEntry(const std::string& trashPath,
                                           const std::string& originalPath) {
  const std::string from = toOSPath(trashPath);
  const std::string to = toOSPath(originalPath);
  if (!originalPath.empty()) ensureDir(toOSPath(parentOf(normPath(originalPath))), 0755);
  if (const int err = renameNoReplace(from, to)) {
    return systemError(renameErrorText(from, to, err));
  }
  return std::nullopt;
}

}  // namespace vantle
