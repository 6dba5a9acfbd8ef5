#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantle {

// Limits of the two searches. Depths count from the project folder (depth 0); a folder at the
// maximum depth is still read.
inline constexpr int kFileSearchMaxDepth = 7;
inline constexpr size_t kFileSearchMaxHits = 200;
inline constexpr int kContentSearchMaxDepth = 8;
inline constexpr size_t kContentSearchMaxMatches = 500;
inline constexpr size_t kContentSearchMaxListedPerFile = 50;
inline constexpr size_t kContentSearchMaxFileBytes = 1'500'000;
inline constexpr size_t kContentSearchBinaryProbeBytes = 4096;
inline constexpr size_t kContentSearchMaxLineBytes = 1000;

/// A file-name search hit.
struct FileHit {
  std::string name;
  std::string path;          // normalized
  std::string relativePath;  // below the project folder, or the whole path outside it
  bool isDir = false;        // a symbolic link counts as a file
};

/// The file-name search: entries whose lower-cased name or project-relative path contains the
/// trimmed, lower-cased query; pre-order, names in byte order, at most 200 hits, folders read down
/// to depth 7. A blank query finds nothing.
std::vector<FileHit> searchFiles(const std::string& rootPath, const std::string& query);

/// One matching line; columns and lengths count code points.
struct ContentMatch {
  size_t line = 0;         // 1-based
  size_t column = 0;       // 1-based, matchOffset + 1
  std::string lineText;    // without its terminator
  size_t matchOffset = 0;  // 0-based
  size_t matchLength = 0;
};

struct ContentFileGroup {
  std::string path;
  std::string relativePath;
  std::string name;
  std::string dirPath;                // relativePath up to its last "/", "" at the top
  std::vector<ContentMatch> matches;  // at most 50, in line order
};

struct ContentSearchResult {
  size_t totalMatches = 0;  // matching lines counted over the walk, listed or not (at most 500)
  bool truncated = false;   // the walk stopped at 500 matches
  std::vector<ContentFileGroup> files;  // files with a listed match, in walk order
};

/// The content search: a literal, or a regular expression written as /.../ (at least three
/// characters); case-insensitive unless the pattern holds an upper-case letter. Walks text files of
/// 1..1,500,000 bytes in `naturalLess` order down to depth 8 and lists the first match of each
/// line. An empty query or a pattern that does not compile gives the empty result. The work is
/// linear in the bytes read, whatever the pattern. When superseded answers true (asked before
/// each file) the walk stops and what was found so far is answered.
ContentSearchResult searchProjectContent(const std::string& rootPath, const std::string& rawQuery,
                                         const std::function<bool()>& superseded = {});

nlohmann::json fileHitsJson(const std::vector<FileHit>& hits);
nlohmann::json contentSearchJson(const ContentSearchResult& result);

}  // namespace vantle
