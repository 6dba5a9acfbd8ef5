/*
 * Tests the depth limit at the boundary, one level past it and at 100000 levels, for both tails.
 * They check that a too deep message keeps its shallow fields and stays small, and how text that
 * is not JSON differs from trailing text. They also check that leadingStringField takes only
 * top-level string fields that come before the first fault.
 */
#include "core/common/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle {
namespace {

// nested(2, '[', ']') gives "[[1]]".
std::string nested(int levels, char open, char close, const std::string& inner = "1") {
  return std::string(levels, open) + inner + std::string(levels, close);
}

TEST(ParseJsonInput, AcceptsUpToTheLimitAndRefusesDeeperInputWithoutBuildingIt) {
  const struct {
    std::string text;
    JsonTail tail;
    bool tooDeep;
  } cases[] = {
      {nested(kMaxJsonDepth, '[', ']'), JsonTail::Refuse, false},
      {nested(kMaxJsonDepth + 1, '[', ']'), JsonTail::Refuse, true},
      {nested(100000, '[', ']'), JsonTail::Refuse, true},
      {nested(kMaxJsonDepth, '[', ']') + " trailing", JsonTail::Ignore, false},
      {nested(100000, '[', ']'), JsonTail::Ignore, true},
  };
  for (const auto& c : cases) {
    const JsonInput in = parseJsonInput(c.text, c.tail);
    EXPECT_EQ(in.tooDeep, c.tooDeep) << c.text.size();
    if (!c.tooDeep) EXPECT_TRUE(in.value.is_array());
    // Only Ignore promises a discarded value for too deep input; Refuse keeps a pruned one.
    if (c.tooDeep && c.tail == JsonTail::Ignore) EXPECT_TRUE(in.value.is_discarded());
  }
}

TEST(ParseJsonInput, KeepsTheShallowFieldsOfATooDeepMessage) {
  std::string deepObject;
  // Builds {"a":{"a":...1}} with 100000 levels, far past the limit.
  for (int i = 0; i < 100000; ++i) deepObject += R"({"a":)";
  deepObject += "1" + std::string(100000, '}');
  const JsonInput in =
      parseJsonInput(R"({"id":"7","action":"saveFile","params":)" + deepObject + "}");
  ASSERT_TRUE(in.tooDeep);
  ASSERT_TRUE(in.value.is_object());
  EXPECT_EQ(in.value.value("id", ""), "7");
  EXPECT_EQ(in.value.value("action", ""), "saveFile");
  // What survived can be copied and printed: the deep part is gone.
  const nlohmann::json copy = in.value;
  // 4096 bytes is well below what 100000 levels would print, so this shows the deep part was
  // dropped.
  EXPECT_LT(copy.dump().size(), 4096u);
}

TEST(ParseJsonInput, TellsNoJsonFromTrailingContent) {
  EXPECT_TRUE(parseJsonInput("{").value.is_discarded());
  EXPECT_TRUE(parseJsonInput(R"({"a":1} x)").value.is_discarded());
  EXPECT_EQ(parseJsonInput(R"({"a":1} x)", JsonTail::Ignore).value, nlohmann::json({{"a", 1}}));
  EXPECT_TRUE(parseJsonInput("nope", JsonTail::Ignore).value.is_discarded());
  EXPECT_FALSE(parseJsonInput("nope").tooDeep);
}

TEST(LeadingStringField, ReadsTheFieldBeforeTheFirstFault) {
  const struct {
    std::string text;
    std::string id;
  } cases[] = {
      {R"({"id":"3","action":"saveFile","params":{"content":"\ud800"}})", "3"},
      {"{\"id\":\"4\",\"params\":{\"content\":\"\xff\xfe\"}}", "4"},
      {R"({"params":{"id":"inner"},"id":5})", ""},
      {R"({"params":"\ud800","id":"late"})", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    // Each case either fails a full parse or expects no id, so these are exactly the texts this
    // function exists for.
    EXPECT_TRUE(parseJsonInput(c.text).value.is_discarded() || c.id.empty()) << c.text;
    EXPECT_EQ(leadingStringField(c.text, "id"), c.id) << c.text;
  }
}

}  // namespace
}  // namespace vantle
