/*
 * Converts paths to one lexical normal form and back, in a POSIX or Windows flavour given per
 * call, while the unsuffixed functions use kNativePathFlavor. On Windows, windowsVolumeLength
 * splits off a drive or UNC volume, which is rewritten while cleanElements cleans the rest. Tilde
 * expansion, root names, folder comparison and absolutePath all work on that normal form.
 */
#include "core/common/paths.h"

#include <pwd.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vantle {
namespace {

bool isSep(char c, PathFlavor flavor) {
  return c == '/' || (flavor == PathFlavor::Windows && c == '\\');
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the Windows volume prefix: "C:" or "\\server\share" (either separator).
size_t windowsVolumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
  // UNC needs two separators and then a server name not starting with '.' or a separator. For
  // "\\srv\sh\x" the server scan stops at index 5, skips that separator, and the share scan stops
  // at 8, so 8 covers "\\srv\sh".
  if (p.size() >= 5 && isSep(p[0], PathFlavor::Windows) && isSep(p[1], PathFlavor::Windows) &&
      !isSep(p[2], PathFlavor::Windows) && p[2] != '.') {
    size_t i = 3;
    while (i < p.size() && !isSep(p[i], PathFlavor::Windows)) ++i;
    if (i >= p.size()) return 0;
    ++i;  // separator between server and share
    if (i >= p.size() || isSep(p[i], PathFlavor::Windows)) return 0;
    while (i < p.size() && !isSep(p[i], PathFlavor::Windows)) ++i;
    return i;
  }
  return 0;
}

// Cleans the part after the volume: collapses separators, drops "." and resolves "..".
std::string cleanElements(std::string_view rest, PathFlavor flavor) {
  const bool rooted = !rest.empty() && isSep(rest[0], flavor);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i], flavor)) ++i;
    size_t start = i;
    while (i < rest.size() && !isSep(rest[i], flavor)) ++i;
    std::string_view elem = rest.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // ".." cancels the previous element unless that is itself "..", so "a/../.." ends as "..".
      // At a root the surplus ".." is dropped, so "/../x" becomes "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // A relative path that cancels out entirely, like "a/..", yields "." so that "" only ever means
  // empty input.
  if (out.empty()) return ".";
  return out;
}

std::string casefold(std::string_view s) {
  utf8proc_uint8_t* folded = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &folded,
                              static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  // A negative result is a utf8proc error such as invalid UTF-8, and the bytes are then compared
  // unfolded.
  if (n < 0) return std::string(s);
  std::string out(reinterpret_cast<char*>(folded), static_cast<size_t>(n));
  std::free(folded);
  return out;
}

}  // namespace

std::string normPathFor(std::string_view path, PathFlavor flavor) {
  if (path.empty()) return "";
  if (flavor == PathFlavor::Posix) return cleanElements(path, flavor);

  const size_t volLen = windowsVolumeLength(path);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume) {
    if (c == '\\') c = '/';
  }
  // Only a two-character volume is a drive letter, so UNC server and share names keep their case.
  if (volLen == 2 && volume[0] >= 'a' && volume[0] <= 'z') {
    volume[0] = static_cast<char>(volume[0] - 'a' + 'A');
  }
  std::string_view rest = path.substr(volLen);
  // A bare drive "c:" becomes "C:.", while a bare UNC volume comes back as rewritten.
  if (rest.empty()) return volLen == 2 ? volume + "." : volume;
  const bool isUnc = volLen > 2;
  std::string cleaned = cleanElements(rest, flavor);
  // A UNC share is always rooted after its volume; "\\server\share\" cleans to the share itself.
  if (isUnc && cleaned == "/") return volume;
  return volume + cleaned;
}

std::string normPath(std::string_view path) {
  return normPathFor(path, kNativePathFlavor);
}

std::string toOSPathFor(std::string_view path, PathFlavor flavor) {
  std::string out(path);
  if (flavor == PathFlavor::Windows) {
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
  }
  return out;
}

std::string toOSPath(std::string_view path) {
  return toOSPathFor(path, kNativePathFlavor);
}

std::string expandTildeFor(std::string_view raw, std::string_view home, PathFlavor flavor) {
  if (raw == "~") return normPathFor(home, flavor);
  if (raw.size() >= 2 && raw[0] == '~' && isSep(raw[1], flavor)) {
    std::string joined(home);
    joined += '/';
    // Home and the remainder are joined before cleaning, so ".." can climb out of home:
    // "~/src/../x" with home "/home/me" gives "/home/me/x".
    joined += raw.substr(2);
    return normPathFor(joined, flavor);
  }
  return normPathFor(raw, flavor);
}

std::string expandTildeWin(std::string_view raw) {
  return expandTildeFor(raw, homeDir(), kNativePathFlavor);
}

bool sameFolderFor(std::string_view a, std::string_view b, PathFlavor flavor) {
  if (flavor == PathFlavor::Posix) return a == b;
  return casefold(a) == casefold(b);
}

bool sameFolder(std::string_view a, std::string_view b) {
  return sameFolderFor(a, b, kNativePathFlavor);
}

std::string rootNameFor(std::string_view normRoot, PathFlavor flavor) {
  if (normRoot.empty()) return ".";
  if (flavor == PathFlavor::Windows) {
    // Windows base-name rule on the backslash form: a drive root "C:/" yields "\".
    std::string os = toOSPathFor(normRoot, flavor);
    while (os.size() > 1 && os.back() == '\\') {
      if (os.size() == 3 && os[1] == ':') return "\\";
      os.pop_back();
    }
    const size_t volLen = windowsVolumeLength(os);
    std::string_view tail = std::string_view(os).substr(volLen);
    if (tail.empty()) return "\\";
    // "D:/work/app" becomes "D:\work\app", with volume length 2, tail "\work\app" and base "app".
    // A UNC share such as "//srv/sh" is all volume, so its tail is empty and "\" is answered.
    const auto pos = tail.find_last_of('\\');
    std::string_view base = pos == std::string_view::npos ? tail : tail.substr(pos + 1);
    return base.empty() ? "\\" : std::string(base);
  }
  std::string_view p = normRoot;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  const auto pos = p.find_last_of('/');
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string rootName(std::string_view normRoot) {
  return rootNameFor(normRoot, kNativePathFlavor);
}

std::string homeDir() {
  // An empty HOME counts as unset and falls through to the password entry of the real user id.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  // A slash is added only when missing, so joinPath("/", "x") gives "/x", and b is appended
  // unchanged.
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

std::string absolutePath(std::string_view raw) {
  const std::string path = expandTildeWin(raw);
  // The expansion already normalized, so an empty result means blank input. An absolute path needs
  // no working folder.
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return "";
  return normPath(joinPath(cwd.string(), path));
}

bool hasNulByte(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace vantle
