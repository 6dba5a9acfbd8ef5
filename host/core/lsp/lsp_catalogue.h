#pragma once

// The catalogue of language servers: for each server key, where its server is found (in order)
// and how it is installed into the cache. The data is one JSON table shared with the companion
// (cli_bin/viewer-lsp-servers.json), compiled into the host.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle {

/// One place where a server may be found. Paths use "/" and are relative to their base.
struct LspFindStep {
  enum class Kind {
    Cache,        // a file under the cache (and every file of `alsoNeeded`)
    Project,      // a file under the project root
    Path,         // a name looked up on the enriched search path
    Tcp,          // a server already listening at one of `addresses`
    JdtlsBundle,  // the Java server unpacked in the cache folder `target`, run through java
  };
  Kind kind = Kind::Path;
  std::string target;
  std::vector<std::string> alsoNeeded;  // further cache files that must exist
  std::vector<std::string> args;        // may hold "{jdtlsData}"
  std::vector<std::string> addresses;
  std::chrono::milliseconds probeTimeout{0};
};

/// A package fetched with curl, checked against its pinned SHA-256, then unpacked.
struct LspDownload {
  std::string url;
  std::string sha256;  // 64 lower-case hex digits; empty = none pinned, never downloaded
  std::string file;    // package file under the cache, removed after use
  int curlMaxTimeSec = 0;
  std::chrono::milliseconds downloadTimeout{0};
  std::string dest;  // folder under the cache to unpack into
  std::string extractTool;
  std::vector<std::string> extractArgs;  // may hold "{file}" and "{dest}"
  std::chrono::milliseconds extractTimeout{0};
  std::vector<std::string> executables;  // under dest, made executable after unpacking
};

struct LspInstall {
  std::string tool;               // looked up on the search path; empty for a download
  std::vector<std::string> args;  // may hold "{cache}"
  std::vector<std::pair<std::string, std::string>> env;  // extra entries; values may hold "{cache}"
  std::chrono::milliseconds timeout{0};
  std::vector<std::string> needs;  // further tools that must be on the search path
  std::optional<LspDownload> download;
};

struct LspServerEntry {
  std::string key;
  std::string status;  // detail of the "installing" status; empty when never installed
  std::vector<LspFindStep> find;
  std::optional<LspInstall> install;
};

struct LspCatalogue {
  std::vector<LspServerEntry> servers;
  const LspServerEntry* find(std::string_view key) const;
};

/// Reads a catalogue table; nothing when the text is not one.
std::optional<LspCatalogue> parseLspCatalogue(std::string_view json);

/// The catalogue compiled into the host.
const LspCatalogue& lspCatalogue();

/// text with every occurrence of name (such as "{cache}") replaced by value.
std::string fillPlaceholder(std::string text, std::string_view name, std::string_view value);

/// The JSON text of the compiled-in catalogue (generated at build time).
std::string_view lspCatalogueJson();

}  // namespace vantle
