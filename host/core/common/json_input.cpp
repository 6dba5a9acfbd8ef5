/*
 * Parses outside JSON without ever holding a value nested deeper than kMaxJsonDepth.
 * parseJsonInput picks one of two routes by JsonTail. With Refuse it makes one parse whose
 * callback drops every container past the limit and sets tooDeep, so shallow fields survive. With
 * Ignore, a DepthGuard SAX pass checks only the first value and then a stream extraction builds
 * it. leadingStringField uses LeadingField events to take one top-level string field from text
 * that may fail later on. nestsWithin checks built values without recursion.
 */
#include "core/common/json_input.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantle {
namespace {

using nlohmann::json;

// Reads the events of one value and stops at the first level past the limit; builds nothing.
class DepthGuard {
 public:
  bool tooDeep = false;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  int depth_ = 0;

  bool enter() {
    // tooDeep is set at level kMaxJsonDepth+1 and is never cleared, so parseFirstValue can rely on
    // it after the walk has stopped.
    if (++depth_ > kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  }
  bool leave() {
    --depth_;
    return true;
  }
};

// Picks one string field of the outermost object from the events before the first fault.
class LeadingField {
 public:
  explicit LeadingField(std::string_view key) : key_(key) {}
  std::string found;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t& s) {
    // Stores the value only when the key just seen at the top level matched. A later string under
    // the same key replaces the earlier one.
    if (depth_ == 1 && matched_) found = s;
    return value();
  }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return enter(); }
  bool key(json::string_t& k) {
    // Keys inside nested objects never set matched_, so a nested "id" such as
    // {"params":{"id":"inner"}} is not taken.
    if (depth_ == 1) matched_ = k == key_;
    return true;
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  std::string_view key_;
  int depth_ = 0;
  bool matched_ = false;

  bool value() {
    // Any top-level value ends the current match. A matched key whose value is a number therefore
    // yields nothing.
    if (depth_ == 1) matched_ = false;
    return true;
  }
  bool enter() {
    // A container as the value of the matched key clears the match before the level rises.
    if (depth_ == 1) matched_ = false;
    return ++depth_ <= kMaxJsonDepth;
  }
  bool leave() {
    --depth_;
    return true;
  }
};

// Only the first value counts, so the parser stops after it.
JsonInput parseFirstValue(std::string_view text) {
  JsonInput out;
  DepthGuard guard;
  // strict=false stops the parser after the first value instead of demanding end of input. The
  // return value is not needed, since only tooDeep matters here.
  json::sax_parse(text, &guard, json::input_format_t::json, /*strict=*/false);
  if (guard.tooDeep) {
    out.tooDeep = true;
    return out;
  }
  // operator>> reads one value and leaves the rest of the stream, so trailing text is ignored. It
  // throws on text that is not JSON, which the catch below turns into discarded.
  std::istringstream in{std::string(text)};
  try {
    in >> out.value;
  } catch (const json::exception&) {
    out.value = json::value_t::discarded;
  }
  return out;
}

}  // namespace

JsonInput parseJsonInput(std::string_view text, JsonTail tail) {
  if (tail == JsonTail::Ignore) return parseFirstValue(text);
  JsonInput out;
  // The callback sees each array or object before it is built; refusing one leaves it out of
  // the result, so nothing deeper than the limit is ever held.
  const json::parser_callback_t prune = [&out](int depth, json::parse_event_t event, json&) {
    // The outermost container arrives with depth 0, so the one refused at depth kMaxJsonDepth is
    // level kMaxJsonDepth+1; the tests confirm exactly kMaxJsonDepth levels pass.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      out.tooDeep = true;
      return false;
    }
    return true;
  };
  out.value = json::parse(text, prune, /*allow_exceptions=*/false);
  return out;
}

std::string leadingStringField(std::string_view text, std::string_view key) {
  LeadingField reader(key);
  // Parsing stops at the first fault because parse_error returns false, so a field placed after a
  // bad string is not seen.
  json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/false);
  return reader.found;
}

nlohmann::json parseJsonValue(std::string_view text) {
  JsonInput in = parseJsonInput(text);
  // Refuse keeps a pruned partial value for too deep input; this drops it so callers of the whole
  // value never see a partial one.
  if (in.tooDeep) return json::value_t::discarded;
  return std::move(in.value);
}

bool nestsWithin(const json& value) {
  std::vector<std::pair<const json*, int>> open = {{&value, 0}};
  while (!open.empty()) {
    const auto [v, depth] = open.back();
    open.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > kMaxJsonDepth) return false;
    for (const json& child : *v) open.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace vantle
