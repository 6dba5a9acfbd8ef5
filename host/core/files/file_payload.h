#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle {

/// Text is shipped only up to this size; larger files are "binary" without being read.
inline constexpr uint64_t kPayloadMaxTextBytes = 5'242'880;
/// A zero byte within this many leading bytes makes a file "binary".
inline constexpr size_t kPayloadBinaryProbeBytes = 8192;

/// What the viewer needs to show a file.
struct FilePayload {
  std::string path;  // normalized
  std::string name;
  std::string kind;                    // "image", "binary", "markdown" or "code"
  std::optional<std::string> content;  // "markdown" and "code" only; bytes as stored
  uint64_t size = 0;
  double mtimeMs = 0;    // whole milliseconds since 1970-01-01 UTC
  bool partial = false;  // content holds only the file's first lines
};

/// Classifies a file by extension and a zero-byte test and reads its text. Images (by extension)
/// and files above 5 MiB are never read. On failure error receives the system's message, which
/// names the path.
///
/// With headBytes (raised to the zero-byte probe's length), a text longer than that comes back
/// partial: its lines that end within the first headBytes bytes, or no content when none does.
/// Its kind is the one the whole read gives, so that a viewer can show the start of a large file
/// while the rest is read.
std::optional<FilePayload> readFilePayload(const std::string& filePath, std::string* error,
                                           uint64_t headBytes = 0);

/// A file's whole content, unclassified and unlimited. On failure error receives the system's
/// message.
std::optional<std::string> readTextRaw(const std::string& filePath, std::string* error);

/// Size and modification time of a file (following links); nothing when it cannot be queried.
struct FileStatus {
  uint64_t size = 0;
  double mtimeMs = 0;
  bool isDir = false;
};
std::optional<FileStatus> statFile(const std::string& osPath, std::string* error = nullptr);

/// The payload record; takes the payload so that the content is moved, not copied.
nlohmann::json filePayloadJson(FilePayload payload);

}  // namespace vantle
