// Test helper: rewrites project files and records them in a tight loop until it is killed, so
// that a kill can land in the middle of any store write.
//
//   vantle_store_crash_helper <project root> <seed>
//
// Prints "ready" once the first recording is done. With "restores <file> <count>" after the seed
// it instead appends <count> "restore" entries (labels <seed>-<i>) to one file's timeline and
// exits, for tests of two processes sharing a store. With "restoreloop <file> <hash> <hash>" it
// restores the two stored versions into the file in turn until it is killed. With "scans <file>
// <count>" it changes the file and scans the project for changes <count> times and exits; with
// "scanloop" it rewrites a few dozen files and scans the project until it is killed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "core/common/clock.h"
#include "core/store/viewer_store.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string root = argv[1];
  std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  if (argc == 6 && std::string(argv[3]) == "restores") {
    const long count = std::strtol(argv[5], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      vantle::recordFileSnapshot(root, argv[4], "restore",
                                 std::string(argv[2]) + "-" + std::to_string(i));
    }
    return 0;
  }
  if (argc == 7 && std::string(argv[3]) == "restoreloop") {
    const std::string file = argv[4];
    for (unsigned round = 0;; ++round) {
      const auto content = vantle::loadVerifiedSnapshotObject(root, argv[5 + round % 2]);
      if (!content) return 3;
      const vantle::StoreLock lock = vantle::lockViewerStore(root);
      if (vantle::writeProjectFileLocked(root, file, *content)) return 4;
      vantle::recordFileSnapshotLocked(root, file, "restore", "", vantle::currentTimeMs());
      if (round == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
    }
  }
  if (argc == 6 && std::string(argv[3]) == "scans") {
    const long count = std::strtol(argv[5], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      std::ofstream(argv[4], std::ios::binary | std::ios::trunc)
          << "scan " << argv[2] << "-" << i << "\n";
      vantle::rescanProjectChanges(root);
    }
    return 0;
  }
  if (argc == 4 && std::string(argv[3]) == "scanloop") {
    for (unsigned round = 0;; ++round) {
      for (int f = 0; f < 40; ++f) {
        const size_t lines = 1 + rng() % 400;
        std::ofstream out(root + "/scan/f" + std::to_string(rng() % 60) + ".txt",
                          std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < lines; ++i) out << "line " << rng() % 50 << " of " << round << "\n";
      }
      vantle::scanProjectBaseline(root);
      if (round == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
    }
  }
  const char* files[] = {"a.txt", "src/b.cc", "src/deep/c.md", "big.log"};
  const char* sources[] = {"save", "external", "restore", "init"};
  bool announced = false;
  for (unsigned round = 0;; ++round) {
    const std::string rel = files[rng() % 4];
    const std::string path = root + "/" + rel;
    // Sizes up to a few hundred kilobytes make object writes long enough to be interrupted.
    const size_t lines = rel == "big.log" ? 20000 + rng() % 20000 : 1 + rng() % 200;
    std::string content;
    for (size_t i = 0; i < lines; ++i) {
      content += "line " + std::to_string(rng() % 50) + " of round " + std::to_string(round) + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    vantle::recordFileSnapshot(root, path, sources[rng() % 4], "r" + std::to_string(round));
    if (!announced) {
      std::puts("ready");
      std::fflush(stdout);
      announced = true;
    }
  }
}
