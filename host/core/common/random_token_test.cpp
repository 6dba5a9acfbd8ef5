/*
 * Checks each token's length, alphabet and freshness, and that tokensEqual accepts only
 * byte-identical tokens.
 */
#include "core/common/random_token.h"

#include <gtest/gtest.h>

#include <set>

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
  // All 50 tokens must differ; with 128 random bits a repeat is not expected.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(TokensEqual, OnlyTheExactTokenMatches) {
  EXPECT_TRUE(tokensEqual("abc123", "abc123"));
  EXPECT_FALSE(tokensEqual("abc123", "abc124"));
  EXPECT_FALSE(tokensEqual("abc123", "abc12"));
  EXPECT_FALSE(tokensEqual("abc123", "abc1234"));
  EXPECT_FALSE(tokensEqual("abc123", "ABC123"));
  // Two empty tokens still do not match.
  EXPECT_FALSE(tokensEqual("", ""));
}

}  // namespace
}  // namespace vantle
