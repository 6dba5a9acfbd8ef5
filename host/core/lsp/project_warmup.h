#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// Server key of a file name by the warm-up tables: its lower-cased extension first, else its
/// lower-cased whole name ("CMakeLists.txt" -> "cpp"); "" when neither table knows it.
std::string_view warmupServerKeyForName(std::string_view fileName);

/// Languages a project uses, from a shallow walk of its folders (at most 4 levels below the
/// root, dependency and build folders skipped), stopping once 8 keys are known. Keys in the
/// order first met.
std::vector<std::string> detectProjectServerKeys(const std::string& root);

}  // namespace vantle
