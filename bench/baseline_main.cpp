// Times the baseline scan of a project the way binding runs it.
//
//   vantle_bench_baseline scan <root>      runs scanProjectBaseline, prints the milliseconds
//   vantle_bench_baseline recorded <root>  prints every file that has a timeline, one a line
#include <chrono>
#include <cstdio>
#include <string>

#include "core/common/paths.h"
#include "core/store/viewer_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s scan|recorded <root>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string root = vantle::normPath(argv[2]);
  if (mode == "scan") {
    const auto start = std::chrono::steady_clock::now();
    vantle::scanProjectBaseline(root);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", took.count());
    return 0;
  }
  if (mode == "recorded") {
    vantle::walkProjectFiles(root, [&](const std::string& file) {
      const auto rp = vantle::relativeInRoot(root, file);
      if (rp.inside && !vantle::readTimelineEntries(root, rp.rel).empty()) {
        std::printf("%s\n", file.c_str());
      }
    });
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
