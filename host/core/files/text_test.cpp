#include "core/files/text.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(Text, TrimSpaceIsUnicodeAware) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b\t\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
      {"\xE2\x80\x83", ""},            // em space alone
      {"é", "é"},
      {"\xFF ", "\xFF"},  // invalid bytes are kept
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimSpace(in), out) << in;
}

TEST(Text, CodePointsCountInvalidSequencesAsOneEach) {
  const std::pair<std::string_view, size_t> cases[] = {
      {"abc", 3},
      {"a\xF0\x9F\x98\x80"
       "b",
       3},
      {"\xC3\xA9t\xC3\xA9", 3},
      {"\xFF\xFE", 2},  // two stray bytes
      {"\xE2\x82"
       "A",
       2},                      // truncated sequence, then a letter
      {"\xE0\x80", 2},          // overlong lead: the lead and the stray byte
      {"\xED\xA0\x80", 3},      // surrogate: each byte
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"", 0},
  };
  for (const auto& [in, n] : cases) EXPECT_EQ(codePointCount(in), n) << in;
}

TEST(Text, UpperCaseLetters) {
  EXPECT_TRUE(hasUpperCase("fooBar"));
  EXPECT_TRUE(hasUpperCase("\\W"));
  EXPECT_TRUE(hasUpperCase("\xC3\x89t\xC3\xA9"));  // Été
  EXPECT_FALSE(hasUpperCase("été \\w+ 123 ǅ"));    // a title-case letter is not upper case
  EXPECT_FALSE(hasUpperCase("\xFF"));
}

}  // namespace
}  // namespace vantle
