#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vantle {

/// One file the executable carries. Paths use "/" and start with the payload's sub-tree:
/// "ui_dist/" (the front-end), "cli_bin/" (the companion) or "host/" (files of the host itself,
/// such as the page-side bridge shim and the icon).
struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
};

/// Every embedded file: the front-end's sorted by path, then the companion's in the order it
/// names them, then the host's own. Generated at build time.
std::span<const EmbeddedFile> embeddedFiles();

/// The file at exactly this path, if embedded.
std::optional<std::string_view> findEmbeddedFile(std::string_view path);

}  // namespace vantle
