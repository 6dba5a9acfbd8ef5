#include "core/files/search.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/common/paths.h"
#include "core/files/line_prefilter.h"
#include "core/files/listing_rules.h"
#include "core/files/text.h"

namespace vantle {
namespace {

// "<root>/": what is cut from a path to make it project-relative.
std::string relativePrefix(const std::string& normRoot) {
  std::string prefix = normRoot;
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  return prefix;
}

std::string relativeTo(const std::string& path, const std::string& prefix) {
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// The compiled query of a content search.
struct ContentPattern {
  std::unique_ptr<RE2> re;
  // ^, $, \A and \z anchor at the ends of the whole content but at the ends of each line when a
  // line is matched alone, so a content-wide test could pass over files whose lines match. Such
  // patterns are matched line by line throughout.
  bool lineAnchored = false;
  // What every matching line holds, when RE2 tells; only the lines it offers are matched.
  std::optional<LinePrefilter> prefilter;
};

std::optional<ContentPattern> compileQuery(std::string_view query) {
  const bool regexMode = codePointCount(query) >= 3 && query.front() == '/' && query.back() == '/';
  std::string pattern = regexMode ? std::string(query.substr(1, query.size() - 2))
                                  : RE2::QuoteMeta(re2::StringPiece(query.data(), query.size()));
  const bool caseSensitive = hasUpperCase(pattern);
  if (!caseSensitive) pattern.insert(0, "(?i)");
  RE2::Options options;
  options.set_log_errors(false);
  // Only lines are ever listed, so no match may run across a line end. This also bounds every
  // match of the content-wide search below by its line: "[\s\S]*" or "(?s).*" would otherwise run
  // to the end of the file from each candidate line, quadratic in the file's size.
  options.set_never_nl(true);
  ContentPattern out;
  out.re = std::make_unique<RE2>(pattern, options);
  if (!out.re->ok()) return std::nullopt;
  out.lineAnchored = regexMode && (pattern.find_first_of("^$") != std::string::npos ||
                                   pattern.find("\\A") != std::string::npos ||
                                   pattern.find("\\z") != std::string::npos);
  out.prefilter = LinePrefilter::forPattern(
      *out.re, !regexMode && caseSensitive ? std::optional(query) : std::nullopt);
  return out;
}

// Opens the walk's files relative to their folder, kept open while the walk is in it, so that the
// kernel looks up one name per file rather than the whole path.
class FolderOpener {
 public:
  FolderOpener() = default;
  FolderOpener(const FolderOpener&) = delete;
  FolderOpener& operator=(const FolderOpener&) = delete;
  ~FolderOpener() { closeFolder(); }

  // The open file at path (a path in the OS's form), or -1.
  int openFile(const std::string& path) {
    // Non-blocking, so that a named pipe in the project cannot stall the walk.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ::open(path.c_str(), kFlags);
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    if (folder != folder_) {
      closeFolder();
      folder_ = folder;
      folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) return ::open(path.c_str(), kFlags);
    return ::openat(folderFd_, path.c_str() + slash + 1, kFlags);
  }

 private:
  void closeFolder() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
  }

  std::string folder_;
  int folderFd_ = -1;
};

// Reads a file that passes the size limits into buf, which holds the largest file allowed and is
// reused for every file; nullopt when the file is skipped.
std::optional<std::string_view> readCandidate(FolderOpener& opener, const std::string& path,
                                              char* buf) {
  const int fd = opener.openFile(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<size_t>(st.st_size) <= kContentSearchMaxFileBytes;
  size_t got = 0;
  if (ok) {
    const auto size = static_cast<size_t>(st.st_size);
    while (got < size) {
      const ssize_t n = ::read(fd, buf + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  if (!ok || got == 0) return std::nullopt;
  return std::string_view(buf, got);
}

class ContentSearch {
 public:
  ContentSearch(const ContentPattern& pattern, std::string prefix)
      : pattern_(pattern), prefix_(std::move(prefix)) {}

  // Searches one file already read; false once the match cap is reached.
  bool searchFile(const std::string& path, std::string_view name, std::string_view content) {
    if (std::memchr(content.data(), 0, std::min(content.size(), kContentSearchBinaryProbeBytes)) !=
        nullptr) {
      return true;
    }
    ContentFileGroup group;
    if (pattern_.prefilter) {
      scanCandidates(content, group);
    } else if (pattern_.lineAnchored) {
      scanEveryLine(content, group);
    } else if (RE2::PartialMatch(re2::StringPiece(content.data(), content.size()), *pattern_.re)) {
      scanFromMatches(content, group);
    }
    if (!group.matches.empty()) {
      group.path = path;
      group.relativePath = relativeTo(path, prefix_);
      group.name = name;
      const auto slash = group.relativePath.rfind('/');
      group.dirPath = slash == std::string::npos ? "" : group.relativePath.substr(0, slash);
      result_.files.push_back(std::move(group));
    }
    return !result_.truncated;
  }

  ContentSearchResult take() { return std::move(result_); }

 private:
  // Every line in turn.
  void scanEveryLine(std::string_view content, ContentFileGroup& group) {
    size_t lineNo = 1;
    for (size_t pos = 0; pos <= content.size() && !result_.truncated; ++lineNo) {
      const size_t end = lineEnd(content, pos);
      matchLine(content, pos, end, lineNo, group);
      pos = end + 1;
    }
  }

  // Only the lines the prefilter stops on, each matched alone.
  void scanCandidates(std::string_view content, ContentFileGroup& group) {
    const LinePrefilter& filter = *pattern_.prefilter;
    const char* const begin = content.data();
    const char* const end = begin + content.size();
    const char* counted = begin;  // a line start; the lines before it are counted in lineNo
    size_t lineNo = 1;
    for (const char* p = begin; p < end && !result_.truncated;) {
      p = filter.nextCandidate(p, end);
      if (p == end) break;
      const void* nl = ::memrchr(counted, '\n', static_cast<size_t>(p - counted));
      const char* lineBegin = nl == nullptr ? counted : static_cast<const char*>(nl) + 1;
      lineNo += static_cast<size_t>(std::count(counted, lineBegin, '\n'));
      const size_t start = static_cast<size_t>(lineBegin - begin);
      const size_t stop = lineEnd(content, static_cast<size_t>(p - begin));
      // Lines past the length limit are never listed, so their literals need no look either.
      const std::string_view text = lineText(content, start, stop);
      if (!text.empty() && text.size() <= kContentSearchMaxLineBytes && filter.lineMayMatch(text)) {
        matchLine(content, start, stop, lineNo, group);
      }
      if (stop == content.size()) break;
      p = counted = begin + stop + 1;
      ++lineNo;
    }
  }

  // Lets the expression find the next line worth a look: a line with a match of its own also
  // holds a match of the whole content at or after the previous line, so the lines before the
  // content's next match cannot match and are passed over in one step.
  void scanFromMatches(std::string_view content, ContentFileGroup& group) {
    const re2::StringPiece text(content.data(), content.size());
    size_t pos = 0;     // start of the first line not yet looked at
    size_t lineNo = 1;  // its number
    re2::StringPiece m;
    while (pos <= content.size() && !result_.truncated) {
      if (!pattern_.re->Match(text, pos, content.size(), RE2::UNANCHORED, &m, 1)) break;
      const auto at = static_cast<size_t>(m.data() - content.data());
      // Number and start of the line holding the match.
      size_t start = pos;
      while (const void* nl = std::memchr(content.data() + start, '\n', at - start)) {
        start = static_cast<size_t>(static_cast<const char*>(nl) - content.data()) + 1;
        ++lineNo;
      }
      const size_t end = lineEnd(content, at);
      matchLine(content, start, end, lineNo, group);
      pos = end + 1;
      ++lineNo;
    }
  }

  static size_t lineEnd(std::string_view content, size_t from) {
    const void* nl = std::memchr(content.data() + from, '\n', content.size() - from);
    return nl == nullptr ? content.size()
                         : static_cast<size_t>(static_cast<const char*>(nl) - content.data());
  }

  // The line in [start, end) without a carriage return before its line feed.
  static std::string_view lineText(std::string_view content, size_t start, size_t end) {
    if (end > start && content[end - 1] == '\r') --end;
    return content.substr(start, end - start);
  }

  void matchLine(std::string_view content, size_t start, size_t end, size_t lineNo,
                 ContentFileGroup& group) {
    const std::string_view text = lineText(content, start, end);
    const size_t len = text.size();
    if (len == 0 || len > kContentSearchMaxLineBytes) return;
    const re2::StringPiece line(text.data(), len);
    re2::StringPiece m;
    if (!pattern_.re->Match(line, 0, len, RE2::UNANCHORED, &m, 1)) return;
    ++result_.totalMatches;
    if (group.matches.size() < kContentSearchMaxListedPerFile) {
      const std::string_view lineText(line.data(), len);
      const auto offset = static_cast<size_t>(m.data() - line.data());
      ContentMatch match;
      match.line = lineNo;
      match.matchOffset = codePointCount(lineText.substr(0, offset));
      match.column = match.matchOffset + 1;
      match.matchLength = codePointCount(lineText.substr(offset, m.size()));
      match.lineText = lineText;
      group.matches.push_back(std::move(match));
    }
    if (result_.totalMatches >= kContentSearchMaxMatches) result_.truncated = true;
  }

  const ContentPattern& pattern_;
  const std::string prefix_;
  ContentSearchResult result_;
};

}  // namespace

std::vector<FileHit> searchFiles(const std::string& rootPath, const std::string& query) {
  const std::string q = lowerCase(trimSpace(query));
  if (q.empty()) return {};
  const std::string root = normPath(rootPath);
  const std::string prefix = relativePrefix(root);
  std::vector<FileHit> hits;
  walkProject(root, {kFileSearchMaxDepth, WalkOrder::ByteOrder}, [&](const WalkEntry& e) {
    std::string rel = relativeTo(e.path, prefix);
    // The name ends the relative path, and lower-casing maps code point to code point, so the
    // path test covers the name test.
    if (lowerCase(rel).find(q) != std::string::npos) {
      hits.push_back({std::string(e.name), e.path, std::move(rel), e.isDir});
    }
    return hits.size() >= kFileSearchMaxHits ? WalkStep::Stop : WalkStep::Continue;
  });
  return hits;
}

ContentSearchResult searchProjectContent(const std::string& rootPath, const std::string& rawQuery,
                                         const std::function<bool()>& superseded) {
  const std::string_view query = trimSpace(rawQuery);
  if (query.empty() || rootPath.empty()) return {};
  const auto pattern = compileQuery(query);
  if (!pattern) return {};
  const std::string root = normPath(rootPath);
  ContentSearch search(*pattern, relativePrefix(root));
  const auto buf = std::make_unique_for_overwrite<char[]>(kContentSearchMaxFileBytes);
  FolderOpener opener;
  walkProject(root, {kContentSearchMaxDepth, WalkOrder::Natural}, [&](const WalkEntry& e) {
    if (superseded && superseded()) return WalkStep::Stop;
    if (e.isDir) return WalkStep::Continue;
    const std::string ext = fileExtension(e.name);
    if (isImageExt(ext) && ext != "svg") return WalkStep::Continue;
    const auto content = readCandidate(opener, toOSPath(e.path), buf.get());
    if (!content) return WalkStep::Continue;
    return search.searchFile(e.path, e.name, *content) ? WalkStep::Continue : WalkStep::Stop;
  });
  return search.take();
}

nlohmann::json fileHitsJson(const std::vector<FileHit>& hits) {
  nlohmann::json out = nlohmann::json::array();
  for (const FileHit& h : hits) {
    out.push_back({{"name", h.name},
                   {"path", h.path},
                   {"relativePath", h.relativePath},
                   {"kind", h.isDir ? "directory" : "file"}});
  }
  return out;
}

nlohmann::json contentSearchJson(const ContentSearchResult& result) {
  nlohmann::json files = nlohmann::json::array();
  for (const ContentFileGroup& g : result.files) {
    nlohmann::json matches = nlohmann::json::array();
    for (const ContentMatch& m : g.matches) {
      matches.push_back({{"line", m.line},
                         {"column", m.column},
                         {"lineText", m.lineText},
                         {"matchOffset", m.matchOffset},
                         {"matchLength", m.matchLength}});
    }
    files.push_back({{"path", g.path},
                     {"relativePath", g.relativePath},
                     {"name", g.name},
                     {"dirPath", g.dirPath},
                     {"totalInFile", g.matches.size()},
                     {"matches", std::move(matches)}});
  }
  return {{"totalMatches", result.totalMatches},
          {"totalFiles", result.files.size()},
          {"truncated", result.truncated},
          {"files", std::move(files)}};
}

}  // namespace vantle
