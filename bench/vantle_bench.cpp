// Command-line front to the project-file library, for timing it next to other tools.
//
//   vantle-bench search <root> <query>   content search result, as "searchContent" answers it
//   vantle-bench files <root> <query>    file-name search hits, as "searchFiles" answers them
//   vantle-bench tree <root>             the tree, as "readTree" answers the page (compact form)
//   vantle-bench tree-full <root>        the tree as full records (every node with path and kind)
//   vantle-bench --repeat N search|files|tree|tree-full ...   the same request N times in one
//   process (a
//                                        running host answers warm); prints the last answer
//   vantle-bench baseline <root>         runs the baseline scan of binding, prints milliseconds
//   vantle-bench recorded <root>         files of the scan's walk that have a timeline, one a line
//
// Prints the JSON the bridge would carry, encoded by the bridge's own encoder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "core/files/project_tree.h"
#include "core/files/search.h"
#include "core/store/viewer_store.h"

namespace {

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--repeat N] search|files <root> <query>\n"
               "       %s [--repeat N] tree|tree-full <root>\n"
               "       %s baseline|recorded <root>\n",
               self, self, self);
  return 2;
}

// Answers one request as the bridge would carry it: the record encoded by the bridge's encoder.
std::optional<std::string> answer(const std::string& mode, const std::string& root,
                                  const std::string& query) {
  if (mode == "tree") {
    return vantle::compactTreePayload(vantle::buildCompactTree(root, 0, vantle::kReadTreeMaxDepth));
  }
  if (mode == "tree-full") {
    return vantle::encodeJsonForScript(
        {{"tree", vantle::buildTree(root, 0, vantle::kReadTreeMaxDepth)}});
  }
  if (mode == "search") {
    return vantle::encodeJsonForScript(
        vantle::contentSearchJson(vantle::searchProjectContent(root, query)));
  }
  return vantle::encodeJsonForScript(
      {{"matches", vantle::fileHitsJson(vantle::searchFiles(root, query))}});
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argv[0];
  int repeat = 1;
  if (argc >= 3 && std::string(argv[1]) == "--repeat") {
    repeat = std::atoi(argv[2]);
    if (repeat < 1) return usage(self);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return usage(self);
  const std::string mode = argv[1];
  const std::string root = argv[2];
  if (mode == "baseline" && argc == 3 && repeat == 1) {
    const auto start = std::chrono::steady_clock::now();
    vantle::scanProjectBaseline(vantle::normPath(root));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", took.count());
    return 0;
  }
  if (mode == "recorded" && argc == 3 && repeat == 1) {
    const std::string normRoot = vantle::normPath(root);
    vantle::walkProjectFiles(normRoot, [&](const std::string& file) {
      const auto rp = vantle::relativeInRoot(normRoot, file);
      if (rp.inside && !vantle::readTimelineEntries(normRoot, rp.rel).empty()) {
        std::printf("%s\n", file.c_str());
      }
    });
    return 0;
  }
  const bool valid = ((mode == "tree" || mode == "tree-full") && argc == 3) ||
                     ((mode == "search" || mode == "files") && argc == 4);
  if (!valid) return usage(self);
  const std::string query = argc == 4 ? argv[3] : "";
  std::optional<std::string> text;
  for (int i = 0; i < repeat; ++i) text = answer(mode, root, query);
  if (!text) return 1;
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
