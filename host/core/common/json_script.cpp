#include "core/common/json_script.h"

namespace vantle {

std::optional<std::string> encodeJsonForScript(const nlohmann::json& value) {
  std::string text;
  try {
    text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // These bytes can only occur inside JSON strings, so replacing them textually keeps the JSON
  // meaning while making it safe inside <script> and for pre-2019 JavaScript line terminators.
  // Unchanged stretches are copied whole; most payloads need few or no escapes.
  constexpr std::string_view kSpecial = "<>&\xE2";
  size_t pos = text.find_first_of(kSpecial);
  if (pos == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;
  for (; pos != std::string::npos; pos = text.find_first_of(kSpecial, pos)) {
    const char c = text[pos];
    std::string_view escape;
    size_t width = 1;
    if (c == '<') {
      escape = "\\u003c";
    } else if (c == '>') {
      escape = "\\u003e";
    } else if (c == '&') {
      escape = "\\u0026";
    } else if (pos + 2 < text.size() && text[pos + 1] == '\x80' &&
               (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
      escape = text[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      width = 3;
    } else {
      ++pos;  // another character starting with 0xE2 stays as it is
      continue;
    }
    out.append(text, copied, pos - copied);
    out += escape;
    pos += width;
    copied = pos;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace vantle
