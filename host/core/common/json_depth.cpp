/*
 * Checks how deep JSON nests before any value is built. parseJsonBounded first runs a SAX pass
 * with DepthCheck, which keeps only a level counter and stops at the first array or object past
 * maxDepth. Only text that passes is then parsed for real, without exceptions. A parse error and
 * too much depth both give a discarded value. nestsWithin checks a value that is already built,
 * using an explicit stack of (pointer, depth) pairs instead of recursion.
 */
#include "core/common/json_depth.h"

namespace vantle {
namespace {

using json = nlohmann::json;

// Walks the text without building anything and stops at the first level too deep.
class DepthCheck final : public nlohmann::json_sax<json> {
 public:
  explicit DepthCheck(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // The counter rises before the compare, so with maxDepth 2 the third '[' of "[[[1]]]" makes it 3
  // and stops the walk.
  bool start_object(std::size_t) override { return ++depth_ <= maxDepth_; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth_ >= 0; }
  bool start_array(std::size_t) override { return ++depth_ <= maxDepth_; }
  bool end_array() override { return --depth_ >= 0; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  const int maxDepth_;
  int depth_ = 0;
};

}  // namespace

json parseJsonBounded(std::string_view text, int maxDepth) {
  DepthCheck check(maxDepth);
  // Returns false both when parse_error refuses and when a start event exceeds the limit.
  if (!json::sax_parse(text, &check)) {
    return json(json::value_t::discarded);
  }
  return json::parse(text, nullptr, false);
}

bool nestsWithin(const json& value, int maxDepth) {
  std::vector<std::pair<const json*, int>> open = {{&value, 0}};
  while (!open.empty()) {
    const auto [v, depth] = open.back();
    open.pop_back();
    if (!v->is_structured()) continue;
    // A container held at depth d is nesting level d+1, so the outermost array or object is level
    // 1, and maxDepth 0 accepts only scalars.
    if (depth + 1 > maxDepth) return false;
    for (const json& child : *v) open.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace vantle
