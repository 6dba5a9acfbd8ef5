#pragma once

// The name lists, the extension rule and the name order shared by every walk over a project (the
// tree, both searches, the folder watcher, the snapshot store), and the one project walker that
// applies them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// Names no walk shows, files and folders alike. The tree shows ".viewer" as an ordinary folder;
/// every other walk skips all four.
inline constexpr std::array<std::string_view, 4> hiddenSkipNames = {".git", ".DS_Store",
                                                                    "Thumbs.db", ".viewer"};

/// Heavy folders (dependency caches, build output): listed but never expanded in advance by the
/// tree, skipped entirely by every other walk.
inline constexpr std::array<std::string_view, 25> lazyDirNames = {
    "node_modules",   "dist",           "dist-mac",      "dist-win",   "dist-linux",
    "dist-win-arm64", "dist-mac-arm64", "dist-portable", ".worktrees", ".keys",
    "build",          "target",         ".next",         ".nuxt",      ".output",
    ".venv",          "venv",           "__pycache__",   ".cache",     ".turbo",
    "Pods",           "vendor",         ".gradle",       ".mvn",       ".godot"};

/// Extensions (as `fileExtension` gives them) of files shown as images.
inline constexpr std::array<std::string_view, 9> imageExts = {"png", "jpg", "jpeg", "gif", "webp",
                                                              "svg", "ico", "bmp",  "avif"};

/// Extensions of files shown as rendered Markdown.
inline constexpr std::array<std::string_view, 3> markdownExts = {"md", "mdx", "markdown"};

/// Exact, case-sensitive lookups on a base name (or an extension for the extension lists).
bool isHiddenSkipName(std::string_view name);
bool isLazyDirName(std::string_view name);
bool isImageExt(std::string_view ext);
bool isMarkdownExt(std::string_view ext);
/// In `hiddenSkipNames` or `lazyDirNames`: what every walk except the tree leaves out.
bool isWalkSkipName(std::string_view name);

/// The extension rule: the text after the last "." of the path's last element, lower-cased,
/// without the dot; "" when that element has no "." ("/" and "\" both end the element).
/// "Photo.PNG" -> "png", ".gitignore" -> "gitignore", "a.d/Makefile" -> "".
std::string fileExtension(std::string_view path);

/// Full Unicode lower-casing, code point by code point; invalid UTF-8 bytes pass unchanged.
std::string lowerCase(std::string_view text);

/// Natural name order: case-insensitive, runs of decimal digits (any Unicode decimal digit)
/// compared by value, ties broken by length in code points and then by the names' own bytes.
/// file2 < file10, a1 < a01, File < file, b < B10.
bool naturalLess(std::string_view a, std::string_view b);

/// One entry of a folder, by its own type (a symbolic link is not followed).
struct FolderEntry {
  std::string name;
  bool isDir;
  bool isSymlink;
};

/// Appends the entries of one folder (file-system form of the path) in the order the file system
/// gives them, without "." and ".."; false when the folder cannot be read.
bool readFolderEntries(const std::string& osPath, std::vector<FolderEntry>& out);
/// The same for a folder open as dirFd, read from its current position; the descriptor stays
/// open. False when the first read failed.
bool readFolderEntriesAt(int dirFd, std::vector<FolderEntry>& out);

/// A child's normal-form path: names read from a folder hold no "/" and are never "." or "..",
/// so appending keeps a normalized folder path normalized.
std::string childPath(const std::string& normDir, std::string_view name);

/// One entry met by `walkProject`.
struct WalkEntry {
  std::string_view name;    // base name as the file system reports it
  const std::string& path;  // normalized full path
  bool isDir;               // by the entry's own type: a symbolic link is never a directory
  bool isSymlink;
  int depth;  // depth of the folder holding the entry (the root's own entries are at 0)
};

enum class WalkOrder {
  ByteOrder,  // ascending bytes of the names
  Natural,    // `naturalLess`, directories and files mixed
};

enum class WalkStep { Continue, Stop };

struct WalkOptions {
  /// Folders up to this depth are read (the root is depth 0); deeper ones are met but not read.
  int maxDepth = 0;
  WalkOrder order = WalkOrder::ByteOrder;
};

/// The project walk shared by the searches, the watcher and the snapshot store: depth-first and
/// pre-order, leaving out every name of `hiddenSkipNames` and `lazyDirNames`, never following
/// symbolic links into folders. A directory is descended into right after it was visited, before
/// its following siblings. Unreadable folders are skipped silently. Returns false when the visitor
/// stopped the walk.
bool walkProject(const std::string& root, const WalkOptions& options,
                 const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace vantle
