#include "core/files/desktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/files/text.h"

namespace vantle {
namespace {

constexpr const char* kTrashFilesDir = "files";
constexpr const char* kTrashInfoDir = "info";
constexpr std::string_view kTrashInfoSuffix = ".trashinfo";
// Trash folders hold other people's deleted files on shared mounts: only their owner enters.
constexpr mode_t kTrashDirMode = 0700;
// Names tried for one item before giving up ("name", "name.2", ...).
constexpr int kMaxTrashNames = 10000;

struct Trash {
  std::string dir;     // holds "files" and "info"
  std::string topdir;  // the mount's top for a mount's own trash; "" for the home trash
};

std::error_code lastError() {
  return {errno, std::system_category()};
}

EditError systemError(std::string message) {
  return {EditError::Kind::System, std::move(message)};
}

std::string parentOf(const std::string& path) {
  return normPath(path + "/..");
}

bool makeTrashDirs(const std::string& dir) {
  return !ensureDir(joinPath(dir, kTrashFilesDir), kTrashDirMode) &&
         !ensureDir(joinPath(dir, kTrashInfoDir), kTrashDirMode);
}

// The top folder of the mount holding path: the last folder upwards still on its device.
std::string mountTop(const std::string& path, dev_t device) {
  std::string dir = parentOf(path);
  while (dir != "/") {
    const std::string up = parentOf(dir);
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    dir = up;
  }
  return dir;
}

// The trash of a mount's top folder: the administrator's shared ".Trash" (a sticky folder, not
// a link) holding a folder per user, else the user's own ".Trash-<uid>".
std::optional<std::string> mountTrash(const std::string& topdir) {
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  const std::string shared = joinPath(topdir, ".Trash");
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string mine = joinPath(shared, uid);
    if (::mkdir(mine.c_str(), kTrashDirMode) == 0 || errno == EEXIST) {
      if (::lstat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
          makeTrashDirs(mine)) {
        return mine;
      }
    }
  }
  const std::string own = joinPath(topdir, ".Trash-" + uid);
  if (::mkdir(own.c_str(), kTrashDirMode) != 0 && errno != EEXIST) return std::nullopt;
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      !makeTrashDirs(own)) {
    return std::nullopt;
  }
  return own;
}

// The trash an entry moves into without leaving its file system. When its mount has none that
// can be made, the home trash is answered and the move reports why it cannot be made.
Trash trashFor(const std::string& path, const struct stat& entry) {
  Trash home{homeTrashDir(), ""};
  makeTrashDirs(home.dir);
  struct stat st {};
  if (::stat(home.dir.c_str(), &st) == 0 && st.st_dev == entry.st_dev) return home;
  const std::string topdir = mountTop(path, entry.st_dev);
  if (auto dir = mountTrash(topdir)) return {std::move(*dir), topdir};
  return home;
}

std::string deletionDate() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// Writes the record of a name not yet taken; false when the name is taken, an error else.
std::optional<std::error_code> writeTrashInfo(const std::string& infoFile,
                                              const std::string& pathValue) {
  const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return lastError();
  const std::string text =
      "[Trash Info]\nPath=" + pathValue + "\nDeletionDate=" + deletionDate() + "\n";
  std::error_code ec;
  if (!writeAllTo(fd, text) || ::fsync(fd) != 0) ec = lastError();
  ::close(fd);
  if (ec) {
    ::unlink(infoFile.c_str());
    return ec;
  }
  return std::nullopt;
}

// The entry's path with the folders above it resolved, as a file manager restoring it needs.
std::string resolvedPath(const std::string& path) {
  const std::string parent = parentOf(path);
  char* real = ::realpath(parent.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = joinPath(real, rootName(path));
  std::free(real);
  return normPath(out);
}

}  // namespace

std::string homeTrashDir() {
  return joinPath(parentOf(appDataDir()), "Trash");
}

std::string trashInfoPathValue(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()/").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

TrashResult moveToTrash(const std::string& path) {
  if (path.empty()) return {"", "", EditError{EditError::Kind::PathEmpty, ""}};
  if (hasNulByte(path)) return {"", "", EditError{EditError::Kind::InvalidPath, ""}};
  const std::string original = normPath(path);
  const std::string osFrom = toOSPath(original);
  struct stat entry {};
  if (::lstat(osFrom.c_str(), &entry) != 0) {
    return {"", "", systemError(osErrorText("lstat", osFrom, lastError()))};
  }
  const std::string real = resolvedPath(osFrom);
  const Trash trash = trashFor(real, entry);
  // A mount's own trash records paths below its top, so the mount can move elsewhere.
  std::string recorded = real;
  if (!trash.topdir.empty() && real.starts_with(trash.topdir + "/")) {
    recorded = real.substr(trash.topdir.size() + (trash.topdir == "/" ? 0 : 1));
  }
  const std::string base = rootName(original);
  for (int n = 1; n <= kMaxTrashNames; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const std::string target = joinPath(joinPath(trash.dir, kTrashFilesDir), name);
    const std::string info =
        joinPath(joinPath(trash.dir, kTrashInfoDir), name + std::string(kTrashInfoSuffix));
    if (const auto ec = writeTrashInfo(info, trashInfoPathValue(recorded))) {
      if (*ec == std::errc::file_exists) continue;
      return {"", "", systemError(osErrorText("open", info, *ec))};
    }
    const int err = renameNoReplace(osFrom, target);
    if (err == 0) return {normPath(target), original, std::nullopt};
    ::unlink(info.c_str());
    if (err != EEXIST) {
      return {"", "",
              systemError(osErrorText("rename", osFrom, target, {err, std::system_category()}))};
    }
  }
  return {"", "",
          systemError(osErrorText("rename", osFrom, trash.dir,
                                  std::make_error_code(std::errc::file_exists)))};
}

std::optional<EditError> restoreTrashEntry(const std::string& trashPath,
                                           const std::string& originalPath) {
  if (hasNulByte(trashPath) || hasNulByte(originalPath)) {
    return EditError{EditError::Kind::InvalidPath, ""};
  }
  const std::string from = toOSPath(trashPath);
  const std::string to = toOSPath(originalPath);
  if (!originalPath.empty()) ensureDir(toOSPath(parentOf(normPath(originalPath))), 0755);
  if (const int err = renameNoReplace(from, to)) {
    return systemError(osErrorText("rename", from, to, {err, std::system_category()}));
  }
  // The item is back: its record goes, or a file manager would list a ghost.
  const std::string filesDir = parentOf(normPath(trashPath));
  if (rootName(filesDir) == kTrashFilesDir) {
    const std::string info =
        joinPath(joinPath(parentOf(filesDir), kTrashInfoDir),
                 rootName(normPath(trashPath)) + std::string(kTrashInfoSuffix));
    ::unlink(toOSPath(info).c_str());
  }
  return std::nullopt;
}

}  // namespace vantle
