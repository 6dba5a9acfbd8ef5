#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vantle {

/// Deepest nesting of arrays and objects accepted from outside. Copying, comparing and
/// serialising a JSON value recurse once per level, so deeper input could exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

/// The error text a request gets when its JSON nests deeper than kMaxJsonDepth.
inline constexpr std::string_view kJsonTooDeepError = "JSON nested too deeply";

/// What may follow the JSON value: nothing but white space, or anything (ignored).
enum class JsonTail { Refuse, Ignore };

struct JsonInput {
  /// Discarded when the text is not JSON or nests too deeply. With JsonTail::Refuse and too deep
  /// input it holds the value with the too deep parts left out, so fields such as a request id
  /// can still be read for an error reply.
  nlohmann::json value = nlohmann::json::value_t::discarded;
  bool tooDeep = false;
};

/// Parses JSON that comes from outside (bridge messages, request bodies, stored files) without
/// ever building a value nested deeper than kMaxJsonDepth. Never throws.
JsonInput parseJsonInput(std::string_view text, JsonTail tail = JsonTail::Refuse);

/// The string at key of the outermost object, as far as the text reads as JSON: a field before
/// the first fault still counts. "" when there is none. Lets the sender of a message that cannot
/// be decoded (ill-formed UTF-8, a lone surrogate) still get an answer.
std::string leadingStringField(std::string_view text, std::string_view key);

/// The whole text as one JSON value; discarded when it is not JSON or nests too deeply.
nlohmann::json parseJsonValue(std::string_view text);

/// Whether a value built elsewhere nests no deeper than kMaxJsonDepth; looked at without recursion.
bool nestsWithin(const nlohmann::json& value);

}  // namespace vantle
