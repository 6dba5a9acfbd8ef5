// Command-line front to the project-file library, for timing it next to other tools.
//
//   vantle-bench search <root> <query>   content search result, as "searchContent" answers it
//   vantle-bench files <root> <query>    file-name search hits, as "searchFiles" answers them
//   vantle-bench tree <root>             the tree, as "readTree" answers it
//   vantle-bench baseline <root>         runs the baseline scan of binding, prints milliseconds
//   vantle-bench recorded <root>         files of the scan's walk that have a timeline, one a line
//
// Prints the JSON the bridge would carry, encoded by the bridge's own encoder.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "core/files/project_tree.h"
#include "core/files/search.h"
#include "core/store/viewer_store.h"

namespace {

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s search|files <root> <query>\n       %s tree|baseline|recorded <root>\n",
               self, self);
  return 2;
}

int print(const nlohmann::json& value) {
  const auto text = vantle::encodeJsonForScript(value);
  if (!text) return 1;
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]);
  const std::string mode = argv[1];
  const std::string root = argv[2];
  if (mode == "tree" && argc == 3) {
    return print(
        {{"tree", vantle::treeJson(vantle::buildTree(root, 0, vantle::kReadTreeMaxDepth))}});
  }
  if (mode == "baseline" && argc == 3) {
    const auto start = std::chrono::steady_clock::now();
    vantle::scanProjectBaseline(vantle::normPath(root));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", took.count());
    return 0;
  }
  if (mode == "recorded" && argc == 3) {
    const std::string normRoot = vantle::normPath(root);
    vantle::walkProjectFiles(normRoot, [&](const std::string& file) {
      const auto rp = vantle::relativeInRoot(normRoot, file);
      if (rp.inside && !vantle::readTimelineEntries(normRoot, rp.rel).empty()) {
        std::printf("%s\n", file.c_str());
      }
    });
    return 0;
  }
  if (argc != 4) return usage(argv[0]);
  if (mode == "search") {
    return print(vantle::contentSearchJson(vantle::searchProjectContent(root, argv[3])));
  }
  if (mode == "files") {
    return print({{"matches", vantle::fileHitsJson(vantle::searchFiles(root, argv[3]))}});
  }
  return usage(argv[0]);
}
