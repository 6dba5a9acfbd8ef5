/*
 * Checks the token and content-type helpers against fixed inputs and exact expected strings: fresh
 * random hex tokens, exact token comparison, extension extraction from paths, MIME lookup in the
 * built-in list and in a system-style table, and the text-or-binary sniff of a file's first bytes.
 */
#include "core/net/mime_types.h"

#include <gtest/gtest.h>

#include <set>

#include "core/net/random_token.h"

namespace vantle {
namespace {

TEST(RandomHexToken, Is32LowerHexDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string t = randomHexToken();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  // Fifty draws must give fifty distinct values; a single repeat would shrink the set.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(TokensEqual, OnlyTheExactTokenMatches) {
  EXPECT_TRUE(tokensEqual("abc123", "abc123"));
  EXPECT_FALSE(tokensEqual("abc123", "abc124"));
  EXPECT_FALSE(tokensEqual("abc123", "abc12"));
  EXPECT_FALSE(tokensEqual("abc123", "abc1234"));
  EXPECT_FALSE(tokensEqual("abc123", "ABC123"));
  // Two empty strings do not match, so an empty token never counts as a valid one.
  EXPECT_FALSE(tokensEqual("", ""));
}

TEST(ExtensionWithDot, LastDotOfTheLastElementLowerCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/IMAGE.SVG", ".svg"}, {"/a/b.tar.gz", ".gz"},    {"/a.d/Makefile", ""},
      {"C:\\x.d\\readme", ""},  {"/a/.bashrc", ".bashrc"}, {"noext", ""},
      {"/a/trailing.", "."},
  };
  // Only the last path element counts, so the dot in the folder "a.d" gives nothing; a backslash
  // separates elements too, a dotfile yields its whole name and a trailing dot yields ".".
  for (const auto& [path, ext] : cases) EXPECT_EQ(extensionWithDot(path), ext) << path;
}

TEST(MimeTypes, BuiltInsAndTheSystemTable) {
  EXPECT_EQ(mimeTypeFromTable(".png", ""), "image/png");
  EXPECT_EQ(mimeTypeFromTable(".js", ""), "text/javascript; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".unknown", ""), "");
  // Each table line is a type followed by extensions without a dot; "#" starts a comment, even
  // after entries on the same line.
  const char* table =
      "# comment\n"
      "text/x-special   spc SPX\n"
      "image/png png  # the system may restate a built-in\n"
      "application/x-thing thing\n";
  // text/ types gain "; charset=utf-8" and application/ types do not, as the ".thing" case shows.
  EXPECT_EQ(mimeTypeFromTable(".spc", table), "text/x-special; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".SPX", table), "text/x-special; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".thing", table), "application/x-thing");
  // A built-in that the table restates keeps the same answer.
  EXPECT_EQ(mimeTypeFromTable(".png", table), "image/png");
  EXPECT_EQ(mimeTypeForExtension(".css"), "text/css; charset=utf-8");
}

TEST(SniffContentType, TextOrBinary) {
  // A tab, a line feed and a UTF-8 é all count as text, and so does an empty input.
  EXPECT_EQ(sniffContentType("hello\nworld\t\u00e9"), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffContentType(""), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffContentType(std::string("a\0b", 3)), "application/octet-stream");
  // The bytes ff fe are not valid UTF-8, so the content counts as binary.
  EXPECT_EQ(sniffContentType("\xff\xfe"), "application/octet-stream");
  // A character cut by the 512-byte window is still text.
  EXPECT_EQ(sniffContentType(std::string(511, 'a') + "\xc3\xa9"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace vantle
