#include "core/files/listing_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/common/paths.h"

namespace vantle {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// One code point of UTF-8 text at pos; an invalid byte reads as U+FFFD of length 1.
struct CodePoint {
  int32_t cp;
  size_t len;
};

CodePoint decodeAt(std::string_view s, size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return {c, 1};
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                  static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) return {0xFFFD, 1};
  return {cp, static_cast<size_t>(n)};
}

int32_t lowerCp(int32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  return utf8proc_tolower(cp);
}

// "0" to "9" within Latin-1; any Unicode decimal digit above it.
bool isNameDigit(int32_t cp) {
  if (cp <= 0xFF) return cp >= '0' && cp <= '9';
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_ND;
}

size_t codePointCount(std::string_view s, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < s.size(); i += decodeAt(s, i).len) ++n;
  return n;
}

// End of the digit run starting at pos, and how many code points it spans.
size_t digitRunEnd(std::string_view s, size_t pos, size_t& count) {
  count = 0;
  while (pos < s.size()) {
    const CodePoint c = decodeAt(s, pos);
    if (!isNameDigit(c.cp)) break;
    pos += c.len;
    ++count;
  }
  return pos;
}

std::string_view stripZeros(std::string_view run) {
  size_t k = 0;
  while (k < run.size() && run[k] == '0') ++k;
  return run.substr(k);
}

using DirItem = FolderEntry;

}  // namespace

bool readFolderEntries(const std::string& path, std::vector<FolderEntry>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  readFolderEntriesAt(fd, out);
  ::close(fd);
  return true;
}

bool readFolderEntriesAt(int dirFd, std::vector<FolderEntry>& out) {
  // getdents64 straight into one buffer: readdir would allocate a DIR and its own buffer per
  // folder, and every walk reads hundreds of folders.
  alignas(dirent64) char buf[32768];
  for (bool first = true;; first = false) {
    const ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // An error after the start keeps what was read, as readdir does.
    if (n <= 0) return n == 0 || !first;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + off);
      off += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
      }
      out.push_back({std::string(name), type == DT_DIR, type == DT_LNK});
    }
  }
}

std::string childPath(const std::string& dir, std::string_view name) {
  if (dir == ".") return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

namespace {

bool walkFolder(const std::string& dir, int depth, const WalkOptions& options,
                const std::function<WalkStep(const WalkEntry&)>& visit) {
  if (depth > options.maxDepth) return true;
  std::vector<DirItem> items;
  if (!readFolderEntries(toOSPath(dir), items)) return true;
  std::erase_if(items, [](const DirItem& item) { return isWalkSkipName(item.name); });
  // Sorted by reference: moving the entries themselves would copy every short name.
  std::vector<const DirItem*> order(items.size());
  for (size_t i = 0; i < items.size(); ++i) order[i] = &items[i];
  if (options.order == WalkOrder::Natural) {
    // stable_sort: the order is total for ASCII digits but may not be transitive for mixed
    // scripts of digits, and merging never leaves the range whatever the comparator says.
    std::stable_sort(order.begin(), order.end(), [](const DirItem* x, const DirItem* y) {
      return naturalLess(x->name, y->name);
    });
  } else {
    std::sort(order.begin(), order.end(),
              [](const DirItem* x, const DirItem* y) { return x->name < y->name; });
  }
  for (const DirItem* item : order) {
    const std::string path = childPath(dir, item->name);
    if (visit(WalkEntry{item->name, path, item->isDir, item->isSymlink, depth}) == WalkStep::Stop) {
      return false;
    }
    if (item->isDir && !walkFolder(path, depth + 1, options, visit)) return false;
  }
  return true;
}

}  // namespace

bool isHiddenSkipName(std::string_view name) {
  return contains(hiddenSkipNames, name);
}
bool isLazyDirName(std::string_view name) {
  return contains(lazyDirNames, name);
}
bool isImageExt(std::string_view ext) {
  return contains(imageExts, ext);
}
bool isMarkdownExt(std::string_view ext) {
  return contains(markdownExts, ext);
}
bool isWalkSkipName(std::string_view name) {
  return isHiddenSkipName(name) || isLazyDirName(name);
}

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                    static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      out += text[i];
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const auto len = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string fileExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return lowerCase(path.substr(i));
    if (c == '/' || c == '\\') break;
  }
  return "";
}

bool naturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  size_t seenA = 0, seenB = 0;  // code points consumed on each side
  while (i < a.size() && j < b.size()) {
    const CodePoint ca = decodeAt(a, i);
    const CodePoint cb = decodeAt(b, j);
    // Digits have no case, so the runs can be read from the names as they are.
    if (isNameDigit(ca.cp) && isNameDigit(cb.cp)) {
      size_t countA = 0, countB = 0;
      const size_t endA = digitRunEnd(a, i, countA);
      const size_t endB = digitRunEnd(b, j, countB);
      const std::string_view runA = stripZeros(a.substr(i, endA - i));
      const std::string_view runB = stripZeros(b.substr(j, endB - j));
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (runA != runB) return runA < runB;
      i = endA;
      j = endB;
      seenA += countA;
      seenB += countB;
      continue;
    }
    const int32_t la = lowerCp(ca.cp);
    const int32_t lb = lowerCp(cb.cp);
    if (la != lb) return la < lb;
    i += ca.len;
    j += cb.len;
    ++seenA;
    ++seenB;
  }
  // Lower-casing maps one code point to one, so the counts of the names are those of their
  // lower-cased forms.
  const size_t totalA = seenA + codePointCount(a, i);
  const size_t totalB = seenB + codePointCount(b, j);
  if (totalA == totalB) return a < b;
  return totalA < totalB;
}

bool walkProject(const std::string& root, const WalkOptions& options,
                 const std::function<WalkStep(const WalkEntry&)>& visit) {
  return walkFolder(normPath(root), 0, options, visit);
}

}  // namespace vantle
