/*
 * Turns the catalogue's JSON text into LspCatalogue structures. Only a document that is not an
 * object holding a "servers" object is refused; below that, a missing or wrong-typed field becomes
 * its empty or zero value and a non-object server or step is skipped. Servers come out in the
 * sorted key order of nlohmann::json objects, find steps in array order. lspCatalogue() parses the
 * compiled-in text once, on first use.
 */
#include "core/lsp/lsp_catalogue.h"

#include <nlohmann/json.hpp>

namespace vantle {
namespace {

using nlohmann::json;

// Non-string elements are dropped: ["a", 1, "b"] gives {"a", "b"}; a missing key or a non-array
// gives an empty list.
std::vector<std::string> strings(const json& obj, const char* key) {
  std::vector<std::string> out;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  for (const json& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

std::string text(const json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// nlohmann::json stores non-negative integer literals as unsigned, so 350 reads as 350 while -5,
// 1.5 or "350" read as 0; durations built from it are never negative.
long count(const json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number_unsigned() ? it->get<long>() : 0;
}

std::chrono::milliseconds millis(const json& obj, const char* key) {
  return std::chrono::milliseconds(count(obj, key));
}

// The kind is the first key present among cache, project, tcp and jdtlsBundle; a step with none is
// a Path step, with an empty target when "path" is missing too. Presence alone decides, so
// {"cache": 5} is a Cache step with an empty target.
LspFindStep findStep(const json& j) {
  LspFindStep step;
  step.args = strings(j, "args");
  if (j.contains("cache")) {
    step.kind = LspFindStep::Kind::Cache;
    step.target = text(j, "cache");
    step.alsoNeeded = strings(j, "requires");
  } else if (j.contains("project")) {
    step.kind = LspFindStep::Kind::Project;
    step.target = text(j, "project");
  } else if (j.contains("tcp")) {
    step.kind = LspFindStep::Kind::Tcp;
    step.addresses = strings(j, "tcp");
    step.probeTimeout = millis(j, "probeTimeoutMs");
  } else if (j.contains("jdtlsBundle")) {
    step.kind = LspFindStep::Kind::JdtlsBundle;
    step.target = text(j, "jdtlsBundle");
  } else {
    step.kind = LspFindStep::Kind::Path;
    step.target = text(j, "path");
  }
  return step;
}

LspDownload download(const json& j) {
  LspDownload d;
  d.url = text(j, "url");
  d.sha256 = text(j, "sha256");
  d.file = text(j, "file");
  d.curlMaxTimeSec = static_cast<int>(count(j, "curlMaxTimeSec"));
  d.downloadTimeout = millis(j, "downloadTimeoutMs");
  d.dest = text(j, "dest");
  if (const auto it = j.find("extract"); it != j.end() && it->is_object()) {
    d.extractTool = text(*it, "tool");
    d.extractArgs = strings(*it, "args");
  }
  // The extract time-out sits beside "extract", not inside it like the tool and its args.
  d.extractTimeout = millis(j, "extractTimeoutMs");
  d.executables = strings(j, "executables");
  return d;
}

LspInstall install(const json& j) {
  LspInstall in;
  in.tool = text(j, "tool");
  in.args = strings(j, "args");
  if (const auto it = j.find("env"); it != j.end() && it->is_object()) {
    // Only string values are kept, in the object's sorted key order.
    for (const auto& [name, value] : it->items()) {
      if (value.is_string()) in.env.emplace_back(name, value.get<std::string>());
    }
  }
  in.timeout = millis(j, "timeoutMs");
  in.needs = strings(j, "needs");
  if (const auto it = j.find("download"); it != j.end() && it->is_object()) {
    in.download = download(*it);
  }
  return in;
}

}  // namespace

const LspServerEntry* LspCatalogue::find(std::string_view key) const {
  for (const LspServerEntry& s : servers) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

std::optional<LspCatalogue> parseLspCatalogue(std::string_view source) {
  // With exceptions off, text that is not JSON yields a discarded value, which is not an object
  // and so returns nothing.
  const json doc = json::parse(source, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || !doc.contains("servers") || !doc["servers"].is_object()) {
    return std::nullopt;
  }
  LspCatalogue catalogue;
  for (const auto& [key, entry] : doc["servers"].items()) {
    if (!entry.is_object()) continue;
    LspServerEntry server;
    server.key = key;
    server.status = text(entry, "status");
    if (const auto it = entry.find("find"); it != entry.end() && it->is_array()) {
      for (const json& step : *it) {
        if (step.is_object()) server.find.push_back(findStep(step));
      }
    }
    if (const auto it = entry.find("install"); it != entry.end() && it->is_object()) {
      server.install = install(*it);
    }
    catalogue.servers.push_back(std::move(server));
  }
  return catalogue;
}

std::string fillPlaceholder(std::string text, std::string_view name, std::string_view value) {
  // An empty name would match at every position, so it is refused up front.
  if (name.empty()) return text;
  for (size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

const LspCatalogue& lspCatalogue() {
  // The table is checked by the tests; a broken one would leave every key without a server.
  static const LspCatalogue catalogue =
      parseLspCatalogue(lspCatalogueJson()).value_or(LspCatalogue{});
  return catalogue;
}

}  // namespace vantle
