/*
 * Looks up one embedded file by exact path with a linear scan over embeddedFiles(), returning its
 * data view or nullopt.
 */
#include "core/app/embedded_files.h"

#include <algorithm>

namespace vantle {

std::optional<std::string_view> findEmbeddedFile(std::string_view path) {
  const auto files = embeddedFiles();
  const auto it = std::find_if(files.begin(), files.end(),
                               [path](const EmbeddedFile& f) { return f.path == path; });
  if (it == files.end()) return std::nullopt;
  return it->data;
}

}  // namespace vantle
