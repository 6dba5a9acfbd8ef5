/*
 * Checks the warm-up name mapping and the depth-limited project walk against small temporary
 * folders.
 */
#include "core/lsp/project_warmup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::TempDir;

// Sorting makes the comparison independent of the walk's order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Covers mixed-case names and whole-name matches, plus near-miss extensions such as cjs, cts, pyi,
// hxx and hh, which must map to no key.
TEST(ProjectWarmup, NamesAndExtensions) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Main.JAVA", "java"},
      {"CMakeLists.txt", "cpp"},
      {"compile_commands.json", "cpp"},
      {"artisan", "php"},
      {"composer.json", "php"},
      {"build.gradle.kts", "java"},
      {"project.godot", "gdscript"},
      {"a.module", "php"},
      {"x.mts", "typescript"},
      {"q.pgsql", "sql"},
      {"m.ino", "cpp"},
      {"README", ""},
      {"x.cjs", ""},
      {"x.cts", ""},
      {"x.pyi", ""},
      {"x.hxx", ""},
      {"x.hh", ""},
      {"notes.md", ""},
  };
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(warmupServerKeyForName(name), key) << name;
  }
}

// Dependency, version-control and build folders are skipped, as are files below depth 4 and files
// with no known key. An all-Markdown root and a missing root both yield no keys.
TEST(ProjectWarmup, ShallowWalkSkippingDependencyFolders) {
  TempDir t;
  t.write("src/main.go", "");
  t.write("a/b/c/d/deep.py", "");      // depth 4: seen
  t.write("a/b/c/d/e/deeper.rs", "");  // depth 5: not seen
  t.write("node_modules/x/index.ts", "");
  t.write(".git/hooks/h.lua", "");
  t.write("build/gen.cs", "");
  t.write("docs/README", "");
  EXPECT_EQ(sorted(detectProjectServerKeys(t.path())), (std::vector<std::string>{"go", "python"}));

  TempDir md;
  md.write("README.md", "");
  md.write("docs/guide.md", "");
  EXPECT_TRUE(detectProjectServerKeys(md.path()).empty());
  EXPECT_TRUE(detectProjectServerKeys(md / "missing").empty());
}

// Eight keys fill the root, so the walk never enters z and java is never found.
TEST(ProjectWarmup, StopsEnteringFoldersAtEightKeys) {
  TempDir t;
  for (const char* f : {"a.go", "b.py", "c.rs", "d.ts", "e.php", "f.sql", "g.vue", "h.lua"}) {
    t.write(f, "");
  }
  t.write("z/i.java", "");
  const auto keys = detectProjectServerKeys(t.path());
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "java"), 0);
}

}  // namespace
}  // namespace vantle
