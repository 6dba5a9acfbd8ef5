/*
 * Maps file names to language server keys and walks a project to collect the keys it needs.
 * warmupServerKeyForName checks the extension table first, then the whole-name table with the name
 * lower-cased. detectProjectServerKeys passes every file of a depth-limited walk through it and
 * keeps each key once, in the order first met.
 */
#include "core/lsp/project_warmup.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/files/listing_rules.h"

namespace vantle {
namespace {

// Passed as the walk's maxDepth; the tests show a file four folders down is seen and one five down
// is not.
constexpr int kWarmupMaxDepth = 4;
constexpr size_t kWarmupMaxKeys = 8;

using NameKey = std::pair<std::string_view, std::string_view>;

// Several extensions share a key, for example js, jsx, mjs and mts all map to typescript.
constexpr std::array<NameKey, 35> kExtensionKeys = {{
    {"c", "cpp"},          {"h", "cpp"},          {"cc", "cpp"},         {"cpp", "cpp"},
    {"cxx", "cpp"},        {"hpp", "cpp"},        {"ino", "cpp"},        {"cs", "csharp"},
    {"csx", "csharp"},     {"gd", "gdscript"},    {"go", "go"},          {"rs", "rust"},
    {"ts", "typescript"},  {"js", "typescript"},  {"tsx", "typescript"}, {"jsx", "typescript"},
    {"mjs", "typescript"}, {"mts", "typescript"}, {"py", "python"},      {"php", "php"},
    {"inc", "php"},        {"ctp", "php"},        {"phtml", "php"},      {"module", "php"},
    {"sql", "sql"},        {"ddl", "sql"},        {"dml", "sql"},        {"psql", "sql"},
    {"pgsql", "sql"},      {"mysql", "sql"},      {"vue", "vue"},        {"lua", "lua"},
    {"luau", "lua"},       {"java", "java"},      {"swift", "swift"},
}};

// Entries are lower case because they are compared against lowerCase(fileName).
constexpr std::array<NameKey, 8> kFileNameKeys = {{
    {"artisan", "php"},
    {"composer.json", "php"},
    {"pom.xml", "java"},
    {"build.gradle", "java"},
    {"build.gradle.kts", "java"},
    {"project.godot", "gdscript"},
    {"cmakelists.txt", "cpp"},
    {"compile_commands.json", "cpp"},
}};

// Linear scan; an empty view means no entry matched, which callers treat as unknown.
std::string_view lookup(const auto& table, std::string_view name) {
  for (const auto& [n, key] : table) {
    if (n == name) return key;
  }
  return {};
}

}  // namespace

std::string_view warmupServerKeyForName(std::string_view fileName) {
  if (const std::string_view key = lookup(kExtensionKeys, fileExtension(fileName)); !key.empty()) {
    return key;
  }
  return lookup(kFileNameKeys, lowerCase(fileName));
}

std::vector<std::string> detectProjectServerKeys(const std::string& root) {
  std::vector<std::string> keys;
  WalkOptions options;
  options.maxDepth = kWarmupMaxDepth;
  walkProject(root, options, [&](const WalkEntry& e) {
    if (e.isDir) {
      // The cap is checked only when a folder is met, so files in the folder being read still
      // count. With 8 keys in the root, z/i.java is never reached.
      return keys.size() >= kWarmupMaxKeys ? WalkStep::Stop : WalkStep::Continue;
    }
    const std::string_view key = warmupServerKeyForName(e.name);
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.emplace_back(key);
    }
    return WalkStep::Continue;
  });
  return keys;
}

}  // namespace vantle
