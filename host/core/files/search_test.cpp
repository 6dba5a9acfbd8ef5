#include "core/files/search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <map>

#include "core/files/text.h"
#include "testing/temp_dir.h"
#include "testing/unreadable_file.h"

namespace vantle {
namespace {

using testing::TempDir;

std::string repeatLines(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

// "rel:line:column" of every listed match, in order.
std::vector<std::string> listed(const ContentSearchResult& r) {
  std::vector<std::string> out;
  for (const auto& g : r.files) {
    for (const auto& m : g.matches) {
      out.push_back(g.relativePath + ":" + std::to_string(m.line) + ":" + std::to_string(m.column));
    }
  }
  return out;
}

std::vector<std::string> hitPaths(const std::vector<FileHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.relativePath + (h.isDir ? "/" : ""));
  return out;
}

class ContentSearchTest : public ::testing::Test {
 protected:
  ContentSearchResult search(const std::string& query) {
    return searchProjectContent(dir.path(), query);
  }
  TempDir dir;
};

TEST_F(ContentSearchTest, SmartCaseAndQueryForms) {
  dir.write("a.txt", "Foo\nfoo\nfoooo\nf.o\nfxo\n/x\n//\nAbcCtx\nabcctx\n");
  struct Case {
    const char* query;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Foo", {"a.txt:1:1"}},
      {"foo", {"a.txt:1:1", "a.txt:2:1", "a.txt:3:1"}},
      {"  foo\t", {"a.txt:1:1", "a.txt:2:1", "a.txt:3:1"}},
      {"/fo+/", {"a.txt:1:1", "a.txt:2:1", "a.txt:3:1"}},  // regex, case-insensitive
      {"/fo{3}/", {"a.txt:3:1"}},
      {"f.o", {"a.txt:4:1"}},  // literal: the dot is no wildcard
      {"/f.o/", {"a.txt:1:1", "a.txt:2:1", "a.txt:3:1", "a.txt:4:1", "a.txt:5:1"}},
      {"/x", {"a.txt:6:1"}},         // not closed: a literal
      {"//", {"a.txt:7:1"}},         // too short: a literal
      {"/\\w+Ctx/", {"a.txt:8:1"}},  // upper case makes it case-sensitive
      {"/\\w+ctx/", {"a.txt:8:1", "a.txt:9:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(search(c.query)), c.lines) << c.query;
}

TEST_F(ContentSearchTest, EmptyAndInvalidQueriesGiveTheEmptyResult) {
  dir.write("a.txt", "(\n");
  for (const char* q : {"", "   ", "/(/", "/a{2,1}/"}) {
    const auto r = search(q);
    EXPECT_EQ(contentSearchJson(r), (nlohmann::json{{"totalMatches", 0},
                                                    {"totalFiles", 0},
                                                    {"truncated", false},
                                                    {"files", nlohmann::json::array()}}))
        << q;
    EXPECT_TRUE(contentSearchJson(r)["files"].is_array());
  }
  EXPECT_EQ(listed(search("(")), std::vector<std::string>{"a.txt:1:1"});
  EXPECT_EQ(searchProjectContent("", "(").totalMatches, 0u);
}

TEST_F(ContentSearchTest, RecordShape) {
  dir.write("src/ui/view.ts", "let x = 1;\r\nconst needle = 2;\r\n");
  const auto json = contentSearchJson(search("needle"));
  EXPECT_EQ(json, nlohmann::json::parse(R"({"totalMatches": 1, "totalFiles": 1, "truncated": false,
      "files": [{"path": ")" + (dir / "src/ui/view.ts") +
                                        R"(", "relativePath": "src/ui/view.ts", "name": "view.ts",
        "dirPath": "src/ui", "totalInFile": 1, "matches": [{"line": 2, "column": 7,
        "lineText": "const needle = 2;", "matchOffset": 6, "matchLength": 6}]}]})"));
  dir.write("top.txt", "needle");
  EXPECT_EQ(search("needle").files[1].dirPath, "");
}

TEST_F(ContentSearchTest, ColumnsCountCodePoints) {
  dir.write("a.txt",
            "a\xF0\x9F\x98\x80"
            "b\n\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9\n\xFF\xFEzz\n");
  auto r = search("b");
  ASSERT_EQ(r.files.size(), 1u);
  const auto& m = r.files[0].matches[0];
  EXPECT_EQ(m.column, 3u);
  EXPECT_EQ(m.matchOffset, 2u);
  EXPECT_EQ(m.matchLength, 1u);
  r = search("/ét+é/");
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].matches[0].matchLength, 3u);
  r = search("zz");  // each invalid byte counts as one replacement character
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].matches[0].matchOffset, 2u);
}

TEST_F(ContentSearchTest, PerFileAndTotalCaps) {
  dir.write("a_many.txt", repeatLines("hit", 120));
  auto r = search("hit");
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].matches.size(), 50u);
  EXPECT_EQ(contentSearchJson(r)["files"][0]["totalInFile"], 50);
  EXPECT_EQ(r.totalMatches, 120u);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.files[0].matches.back().line, 50u);

  // 120 + 400: the 500th match falls on line 380 of b2.txt; b10.txt is never reached.
  dir.write("b2.txt", repeatLines("hit", 400));
  dir.write("b10.txt", repeatLines("hit", 300));
  r = search("hit");
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.totalMatches, 500u);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].name, "a_many.txt");
  EXPECT_EQ(r.files[1].name, "b2.txt");
  EXPECT_EQ(r.files[1].matches.size(), 50u);
  EXPECT_EQ(contentSearchJson(r)["totalFiles"], 2);
}

TEST_F(ContentSearchTest, TruncatedInsideTheLastFileStillListsIt) {
  dir.write("a.txt", repeatLines("hit", 499));
  dir.write("b.txt", "x\nhit\nhit\n");
  dir.write("c.txt", "hit\n");
  const auto r = search("hit");
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].name, "b.txt");
  EXPECT_EQ(r.files[1].matches.size(), 1u);
  EXPECT_EQ(r.files[1].matches[0].line, 2u);
}

TEST_F(ContentSearchTest, SkippedFoldersAndFileKinds) {
  for (const char* rel : {"node_modules/a.js", ".git/a", ".viewer/a", "build/a", "vendor/a",
                          "pic.png", "pic.JPG", "Thumbs.db", "src/dist/a"}) {
    dir.write(rel, "needle\n");
  }
  dir.write("logo.svg", "<svg>needle</svg>\n");
  dir.write("src/ok.c", "needle\n");
  dir.write("src/Vendor/a", "needle\n");  // names are case-sensitive
  EXPECT_EQ(listed(search("needle")),
            (std::vector<std::string>{"logo.svg:1:6", "src/ok.c:1:1", "src/Vendor/a:1:1"}));
}

TEST_F(ContentSearchTest, SizeBinaryAndLineLimits) {
  std::string exact(kContentSearchMaxFileBytes, 'x');
  exact.replace(0, 7, "needle\n");
  dir.write("a_exact.txt", exact);
  dir.write("b_over.txt", exact + "x");
  dir.write("c_empty.txt", "");
  std::string zeroLate(5000, 'y');
  zeroLate.replace(0, 7, "needle\n");
  zeroLate[kContentSearchBinaryProbeBytes] = '\0';
  dir.write("d_zero_at_4096.txt", zeroLate);
  zeroLate[kContentSearchBinaryProbeBytes - 1] = '\0';
  dir.write("e_zero_at_4095.txt", zeroLate);
  const std::string fill(kContentSearchMaxLineBytes - 6, 'z');
  dir.write("f_lines.txt", "needle" + fill + "\r\n" + "needle" + fill + "z\n\r\n\nneedle");
  EXPECT_EQ(listed(search("needle")),
            (std::vector<std::string>{"a_exact.txt:1:1", "d_zero_at_4096.txt:1:1",
                                      "f_lines.txt:1:1", "f_lines.txt:5:1"}));
}

TEST_F(ContentSearchTest, LinesAloneDecide) {
  dir.write("a.txt", "ab\ncd\nab\n");
  // Spans a line break: passes the whole-content test, lists nothing, counts no file.
  auto r = search("/b\\nc/");
  EXPECT_EQ(r.totalMatches, 0u);
  EXPECT_TRUE(r.files.empty());
  // An empty match hits every non-empty line at column 1.
  dir.write("b.txt", "x\n\ny\n");
  r = searchProjectContent(dir / "", "/q*/");
  EXPECT_EQ(listed(r), (std::vector<std::string>{"a.txt:1:1", "a.txt:2:1", "a.txt:3:1", "b.txt:1:1",
                                                 "b.txt:3:1"}));
  EXPECT_EQ(r.files[1].matches[0].matchLength, 0u);
  // Anchors hold at the ends of each line, not only of the file.
  EXPECT_EQ(listed(search("/^cd$/")), std::vector<std::string>{"a.txt:2:1"});
  EXPECT_EQ(listed(search("/b$/")), (std::vector<std::string>{"a.txt:1:2", "a.txt:3:2"}));
  dir.write("c.txt", "one\r\ntwo\r\n");
  EXPECT_EQ(listed(search("/two$/")), std::vector<std::string>{"c.txt:2:1"});
  // The first match of a line only.
  dir.write("d.txt", "zz zz zz\n");
  r = search("zz");
  EXPECT_EQ(r.totalMatches, 1u);
}

// Patterns that could run across line ends still list each line by its own match, and a match
// never reaches past its line (which keeps the search linear in the file's size; see
// bench/search_vs_rg.sh for the timing).
TEST_F(ContentSearchTest, PatternsThatCouldCrossLinesMatchWithinLines) {
  dir.write("a.h", "#define A\nint x;\n#endif\n#define B 1 // endif\n\n123\n");
  struct Case {
    const char* query;
    std::vector<std::string> lines;
    size_t firstLength;
  };
  const Case cases[] = {
      {"/define[\\s\\S]*endif/", {"a.h:4:2"}, 19},
      {"/(?s)def.*/", {"a.h:1:2", "a.h:4:2"}, 8},
      {"/\\D+/", {"a.h:1:1", "a.h:2:1", "a.h:3:1", "a.h:4:1"}, 9},
      {"/x;[\\s\\S]*#endif/", {}, 0},
      {"/[^a]+1/", {"a.h:4:1"}, 11},
  };
  for (const Case& c : cases) {
    const ContentSearchResult r = search(c.query);
    EXPECT_EQ(listed(r), c.lines) << c.query;
    if (!r.files.empty()) {
      EXPECT_EQ(r.files[0].matches[0].matchLength, c.firstLength) << c.query;
    }
  }
}

// "rel:line" of every line that matches the query when each line is matched alone, the slow way
// the search must agree with however it finds its candidate lines.
std::vector<std::string> everyLineMatched(const std::map<std::string, std::string>& files,
                                          std::string_view query) {
  const bool regex = query.size() >= 3 && query.front() == '/' && query.back() == '/';
  std::string pattern = regex ? std::string(query.substr(1, query.size() - 2))
                              : RE2::QuoteMeta(re2::StringPiece(query.data(), query.size()));
  if (!hasUpperCase(pattern)) pattern.insert(0, "(?i)");
  RE2::Options options;
  options.set_never_nl(true);
  const RE2 re(pattern, options);
  std::vector<std::string> out;
  for (const auto& [rel, content] : files) {
    size_t lineNo = 1;
    for (size_t pos = 0; pos <= content.size(); ++lineNo) {
      size_t end = std::min(content.find('\n', pos), content.size());
      const size_t next = end + 1;
      if (end > pos && content[end - 1] == '\r') --end;
      const std::string_view line(content.data() + pos, end - pos);
      if (!line.empty() && line.size() <= kContentSearchMaxLineBytes &&
          RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re)) {
        out.push_back(rel + ":" + std::to_string(lineNo));
      }
      pos = next;
    }
  }
  return out;
}

std::vector<std::string> listedLines(const ContentSearchResult& r) {
  std::vector<std::string> out;
  for (const auto& g : r.files) {
    for (const auto& m : g.matches) out.push_back(g.relativePath + ":" + std::to_string(m.line));
  }
  return out;
}

// The search skips to lines holding what every match needs (a literal, or the first byte of any
// match) and hands only those to the expression. Every way of writing a match must still be
// found: other cases and case partners of another length (the Kelvin sign for "k", the long s,
// final sigma), non-ASCII text, matches at the start and the end of a file, at every offset
// against the blocks the scan reads, with or without a line end, and never across lines.
TEST(ContentSearchPrefilter, FindsEveryLineThatMatchesAlone) {
  struct Case {
    const char* query;
    std::vector<const char*> texts;  // each placed on many lines and offsets
  };
  const Case cases[] = {
      {"kelvin",
       {"Kelvin", "KELVIN",
        "\xE2\x84\xAA"
        "elvin",
        "kelvi n"}},
      {"struct",
       {"STRUCT",
        "\xC5\xBF"
        "truct",
        "str uct"}},
      {"zq_never_present_token",
       {"ZQ_NEVER_PRESENT_TOKEN",
        "zq_never_pre\xC5\xBF"
        "ent_to\xE2\x84\xAA"
        "en"}},
      {"\xC3\xBC"
       "ber",
       {"\xC3\x9C"
        "BER",
        "\xC3\x9C"
        "ber",
        "uber"}},
      {"\xCF\x83\xCE\xBF\xCF\x86", {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x82\xCE\xBF\xCF\x86"}},
      {"PTHREAD_MUTEX_ROBUST", {"PTHREAD_MUTEX_ROBUST", "pthread_mutex_robust"}},
      {"/PTHREAD_\\w+/", {"PTHREAD_X", "pthread_x"}},
      {"/\\bstruct\\s+stat64\\b/",
       {"struct  stat64;", "STRUCT\tSTAT64",
        "\xC5\xBF"
        "truct stat64",
        "xstruct stat64"}},
      {"/\\Bdle/", {"needle", "dle"}},
      {"/^needle$/", {"needle", "NEEDLE"}},
      {"/\\p{Greek}+/", {"\xCE\xB1", "x\xCE\xA9", "abc"}},
      {"/\xC3\xA9+t/", {"\xC3\xA9t", "\xC3\x89\xC3\xA9T", "et"}},
      {"/k+/", {"\xE2\x84\xAA\xE2\x84\xAA", "K"}},
      {"/foo|bar/", {"foo", "BAR", "fo"}},
      {"/define[\\s\\S]*endif/", {"define x endif", "#define ENDIF", "define"}},
      {"/needle\\n?x/", {"needlex", "needle"}},
      {"needle", {"nee", "dle", "NEEDLE"}},
      // Longer than the part of a literal checked around each stop.
      {"Long_Literal_0123456789_abcdefghij_klmnop",
       {"Long_Literal_0123456789_abcdefghij_klmnop", "Long_Literal_0123456789_abcdefghij_klmnoX",
        "long_literal_0123456789_abcdefghij_klmnop"}},
      {"long_literal_0123456789_abcdefghij_klmnop",
       {"LONG_literal_0123456789_abcdefghij_klmnop", "long_literal_0123456789_abcdefghij_klmnoX"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::map<std::string, std::string> files;
    for (size_t v = 0; v < c.texts.size(); ++v) {
      const std::string text = c.texts[v];
      const std::string tag = std::to_string(v);
      // Every offset against 16-byte blocks, line ends of both kinds, and the last line without
      // one; "nee\ndle" style splits come from the texts placed on adjacent lines.
      std::string lines;
      for (size_t offset = 0; offset < 34; ++offset) {
        lines += std::string(offset, ' ') + text + (offset % 2 == 0 ? "\n" : "\r\n");
      }
      files["a" + tag + ".txt"] = lines + text;
      files["b" + tag + ".txt"] = text;  // shorter than a block
      files["c" + tag + ".txt"] = std::string(17, '.') + text;
      files["d" + tag + ".txt"] = text + "\n" + text;
    }
    for (const auto& [rel, content] : files) dir.write(rel, content);
    const ContentSearchResult r = searchProjectContent(dir.path(), c.query);
    const auto expected = everyLineMatched(files, c.query);
    EXPECT_EQ(listedLines(r), expected) << c.query;
    EXPECT_EQ(r.totalMatches, expected.size()) << c.query;
  }
}

// A search that a newer one has superseded stops at its next file.
TEST_F(ContentSearchTest, SupersededSearchStops) {
  for (int i = 0; i < 20; ++i) dir.write(std::to_string(i) + ".txt", "needle\n");
  int asked = 0;
  const ContentSearchResult r =
      searchProjectContent(dir.path(), "needle", [&] { return ++asked > 3; });
  EXPECT_LT(r.files.size(), 4u);
  EXPECT_EQ(search("needle").files.size(), 20u);
}

TEST_F(ContentSearchTest, WalkOrderAndDepth) {
  dir.write("b10.txt", "hit");
  dir.write("b2.txt", "hit");
  dir.write("B1/x.txt", "hit");
  dir.write("d1/d2/d3/d4/d5/d6/d7/d8/in.txt", "hit");
  dir.write("d1/d2/d3/d4/d5/d6/d7/d8/d9/out.txt", "hit");
  ASSERT_EQ(::symlink("B1", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("b2.txt", (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(listed(search("hit")),
            (std::vector<std::string>{"B1/x.txt:1:1", "b2.txt:1:1", "b10.txt:1:1",
                                      "d1/d2/d3/d4/d5/d6/d7/d8/in.txt:1:1", "link.txt:1:1"}));
}

TEST_F(ContentSearchTest, UnreadableEntriesAreSkipped) {
  dir.write("closed/a.txt", "hit");
  dir.write("locked.txt", "hit");
  dir.write("open.txt", "hit");
  testing::closeForProbe(dir.path(), dir / "closed");
  testing::closeForProbe(dir.path(), dir / "locked.txt");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  const auto out = testing::runUnprivileged([&] {
    std::string s;
    for (const auto& l : listed(search("hit"))) s += l + " ";
    return s;
  });
  EXPECT_EQ(out, "open.txt:1:1 ");
}

TEST(FileSearch, MatchesNamesAndRelativePathsInPreOrder) {
  TempDir dir;
  dir.write("B.txt", "");
  dir.write("src/ui/readme.md", "");
  dir.write("src/ui/Button.tsx", "");
  dir.write("a/b.txt", "");
  dir.write("node_modules/ui.js", "");
  dir.write(".viewer/ui", "");
  ASSERT_EQ(::symlink("src", (dir / "uilink").c_str()), 0);
  EXPECT_EQ(
      hitPaths(searchFiles(dir.path(), " UI ")),
      (std::vector<std::string>{"src/ui/", "src/ui/Button.tsx", "src/ui/readme.md", "uilink"}));
  EXPECT_EQ(hitPaths(searchFiles(dir.path() + "/", "src/ui")),
            (std::vector<std::string>{"src/ui/", "src/ui/Button.tsx", "src/ui/readme.md"}));
  EXPECT_EQ(hitPaths(searchFiles(dir.path(), "b")),
            (std::vector<std::string>{"B.txt", "a/b.txt", "src/ui/Button.tsx"}));
  EXPECT_TRUE(searchFiles(dir.path(), "src\\ui").empty());
  EXPECT_TRUE(searchFiles(dir.path(), " \t").empty());
  const auto hits = searchFiles(dir.path(), "readme");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(
      fileHitsJson(hits),
      nlohmann::json::parse(R"([{"name": "readme.md", "path": ")" + (dir / "src/ui/readme.md") +
                            R"(", "relativePath": "src/ui/readme.md", "kind": "file"}])"));
}

TEST(FileSearch, HitCapAndDepth) {
  TempDir dir;
  for (int i = 0; i < 250; ++i)
    dir.write(std::string("f").append(std::to_string(1000 + i)) + ".txt", "");
  const auto hits = searchFiles(dir.path(), "f");
  ASSERT_EQ(hits.size(), kFileSearchMaxHits);
  EXPECT_EQ(hits.back().name, "f1199.txt");

  TempDir deep;
  deep.write("d1/d2/d3/d4/d5/d6/d7/d8x/file.x", "");
  // The depth 7 folder is read, so d8x is found; d8x itself is not read.
  EXPECT_EQ(hitPaths(searchFiles(deep.path(), "x")),
            std::vector<std::string>{"d1/d2/d3/d4/d5/d6/d7/d8x/"});
}

}  // namespace
}  // namespace vantle
