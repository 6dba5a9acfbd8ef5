/*
 * Checks names and paths, then creates, renames or rewrites file-system entries. Each outcome is
 * reported as an EditError kind, or as a System error carrying the system's message. Each public
 * function refuses bad input before it touches the disk, normalizes the target, and tests for an
 * existing entry with lstat. It then makes a call that fails by itself if an entry appeared since
 * that test: O_EXCL for creation and renameNoReplace for renames. The anonymous helpers share no
 * state; lastError must be called right after the failing call, before anything else can change
 * errno.
 */
#include "core/files/file_edit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/files/text.h"

namespace vantle {
namespace {

// Wraps the current errno, so it is only meaningful directly after the call that failed.
std::error_code lastError() {
  return {errno, std::system_category()};
}

// Refusals carry no message; the header leaves their wording to the caller.
EditError refused(EditError::Kind kind) {
  return {kind, ""};
}

EditError systemError(std::string message) {
  return {EditError::Kind::System, std::move(message)};
}

// Uses lstat, so a dangling symbolic link counts as existing and is never followed into creating
// its target.
bool exists(const std::string& osPath) {
  struct stat st {};
  return ::lstat(osPath.c_str(), &st) == 0;
}

// True only when both paths resolve without following links to the same device and inode, as when
// a case-insensitive file system maps two spellings to one entry.
bool sameEntry(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Appends ".." and normalizes, so "/p/readme.md" gives "/p".
std::string parentOf(const std::string& normalized) {
  return normPath(normalized + "/..");
}

// Puts both paths in the message, for example "rename /p/gone.txt /p/new.txt: No such file or
// directory".
std::string renameErrorText(const std::string& from, const std::string& to, int err) {
  return osErrorText("rename", from, to, {err, std::system_category()});
}

// Trims white space, then every "/" and "\" at both ends.
std::string_view trimEntryName(std::string_view raw) {
  // Example: " /x/ " becomes "/x/" after trimSpace, then "x"; "//" ends up empty and is refused by
  // the caller.
  std::string_view name = trimSpace(raw);
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  return name;
}

// Whether any piece between "/" and "\" is "." or "..".
bool hasDotPiece(std::string_view name) {
  // The loop runs while start equals the size, so an empty last piece is also tested. Example:
  // "a\..\b" yields "a", then "..", and returns true.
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

}  // namespace

// A path with a zero byte would be cut short by the system calls, so it is refused before any OS
// path is built.
std::optional<EditError> writeFileContent(const std::string& path, std::string_view content,
                                          const KeepCurrentContent& keepCurrent) {
  if (hasNulByte(path)) return refused(EditError::Kind::InvalidPath);
  if (const auto error = replaceFileContent(toOSPath(path), content, keepCurrent)) {
    // notKept means keepCurrent declined, and the file was left as it was.
    if (error->notKept) return refused(EditError::Kind::NotKept);
    return systemError(osErrorText("open", path, error->ec));
  }
  return std::nullopt;
}

// Refusals come first, and no directory is created on any of them; only parents made by ensureDir
// can remain after a later failure.
EditResult createEntry(const std::string& parentDir, std::string_view rawName,
                       std::string_view kind) {
  if (hasNulByte(parentDir)) return {"", refused(EditError::Kind::InvalidPath)};
  const std::string_view name = trimEntryName(rawName);
  // The name is trimmed before the dot test, so " ../x " is refused like "../x"; an empty
  // parentDir is refused too.
  if (parentDir.empty() || name.empty() || hasDotPiece(name) || hasNulByte(name)) {
    return {"", refused(EditError::Kind::InvalidName)};
  }
  const std::string target = normPath(joinPath(parentDir, name));
  const std::string osTarget = toOSPath(target);
  // A fast refusal; the O_EXCL open below still guards against an entry that appears after this
  // test.
  if (exists(osTarget)) return {"", refused(EditError::Kind::EntryExists)};
  if (kind == "directory") {
    // ensureDir is handed the whole target with mode 0755, so missing parents are made along with
    // the folder itself.
    if (const auto ec = ensureDir(osTarget, 0755)) {
      return {"", systemError(osErrorText("mkdir", osTarget, ec))};
    }
    return {target, std::nullopt};
  }
  // Its result is ignored because open then fails with the real cause, such as "Not a directory"
  // when a file sits where a parent should be.
  ensureDir(toOSPath(parentOf(target)), 0755);  // a failure shows in the create below
  // O_EXCL: an entry that appeared since the test above is never truncated.
  const int fd = ::open(osTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // EEXIST here means the entry appeared after the lstat test, and it is reported the same way as
  // the earlier refusal.
  if (fd < 0) {
    if (errno == EEXIST) return {"", refused(EditError::Kind::EntryExists)};
    return {"", systemError(osErrorText("open", osTarget, lastError()))};
  }
  ::close(fd);
  // The file is created empty; it is closed at once and no content is written.
  return {target, std::nullopt};
}

// Unlike createEntry, the name is only space-trimmed: slashes are refused rather than stripped, so
// a rename never leaves the entry's folder.
EditResult renameEntry(const std::string& oldPath, std::string_view rawNewName) {
  if (hasNulByte(oldPath)) return {"", refused(EditError::Kind::InvalidPath)};
  const std::string_view newName = trimSpace(rawNewName);
  // The explicit length 9 keeps the trailing NUL in the set, so a name holding a zero byte is
  // refused as well.
  if (oldPath.empty() || newName.empty() || newName == "." || newName == ".." ||
      newName.find_first_of(std::string_view("/\\:*\"<>|\0", 9)) != std::string_view::npos) {
    return {"", refused(EditError::Kind::InvalidName)};
  }
  const std::string from = normPath(oldPath);
  const std::string target = normPath(joinPath(parentOf(from), newName));
  const std::string osFrom = toOSPath(from);
  const std::string osTarget = toOSPath(target);
  // When the target exists under a different path, it is either the same entry spelled differently
  // or a different entry that must not be replaced.
  if (from != target && exists(osTarget)) {
    // A case-insensitive file system reports the new spelling of the same entry as existing.
    if (!sameEntry(osFrom, osTarget)) return {"", refused(EditError::Kind::EntryExists)};
    // A plain rename is used here because the target is the source itself; renameNoReplace would
    // see it as existing.
    if (::rename(osFrom.c_str(), osTarget.c_str()) != 0) {
      return {"", systemError(renameErrorText(osFrom, osTarget, errno))};
    }
    return {target, std::nullopt};
  }
  // Renaming to the same path still calls rename, so a missing source is reported rather than
  // silently accepted.
  if (from == target) {
    if (::rename(osFrom.c_str(), osTarget.c_str()) != 0) {
      return {"", systemError(renameErrorText(osFrom, osTarget, errno))};
    }
    return {target, std::nullopt};
  }
  // renameNoReplace returns an errno value or zero. EEXIST means an entry appeared after the
  // exists test.
  if (const int err = renameNoReplace(osFrom, osTarget)) {
    if (err == EEXIST) return {"", refused(EditError::Kind::EntryExists)};
    return {"", systemError(renameErrorText(osFrom, osTarget, err))};
  }
  return {target, std::nullopt};
}

}  // namespace vantle
