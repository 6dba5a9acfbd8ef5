/*
 * Checks that encodeJsonForScript escapes "<", ">", "&", U+2028 and U+2029, leaves other text and
 * multi-byte characters as they are, and turns invalid UTF-8 into U+FFFD.
 */
#include "core/common/json_script.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(EncodeJsonForScript, EscapesCharactersThatBreakScriptSource) {
  const struct {
    nlohmann::json value;
    std::string expected;
  } cases[] = {
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"</script>", R"("\u003c/script\u003e")"},
      {"line\u2028sep\u2029para", R"("line\u2028sep\u2029para")"},
      {"quote' and \\", R"("quote' and \\")"},
      {nlohmann::json{{"k", nullptr}}, R"({"k":null})"},
      {"é日本", "\"é日本\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeJsonForScript(c.value), c.expected) << c.value.dump();
  }
}

TEST(EncodeJsonForScript, ReplacesInvalidUtf8WithReplacementCharacter) {
  const std::string bad = std::string("ok\xff\xfe") + "end";
  // Each of the two invalid bytes becomes its own U+FFFD, written as the three UTF-8 bytes EF BF
  // BD.
  EXPECT_EQ(encodeJsonForScript(bad),
            "\"ok\xEF\xBF\xBD\xEF\xBF\xBD"
            "end\"");
  // A truncated multi-byte sequence at the end of a string.
  EXPECT_EQ(encodeJsonForScript(std::string("x\xe2\x80")), "\"x\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace vantle
