#include "core/files/file_payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/files/listing_rules.h"
#include "core/files/text.h"

namespace vantle {
namespace {

std::error_code lastError() {
  return {errno, std::system_category()};
}

std::optional<std::string> readAll(const std::string& osPath, std::string* error) {
  std::error_code ec;
  const char* failedCall = "read";
  auto content = readWholeFile(osPath, &ec, &failedCall);
  if (!content && error != nullptr) *error = osErrorText(failedCall, osPath, ec);
  return content;
}

}  // namespace

std::optional<FileStatus> statFile(const std::string& osPath, std::string* error) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) {
    if (error != nullptr) *error = osErrorText("stat", osPath, lastError());
    return std::nullopt;
  }
  FileStatus out;
  out.size = static_cast<uint64_t>(st.st_size);
  out.mtimeMs = static_cast<double>(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
                                    st.st_mtim.tv_nsec / 1'000'000);
  out.isDir = S_ISDIR(st.st_mode);
  return out;
}

std::optional<FilePayload> readFilePayload(const std::string& filePath, std::string* error) {
  const std::string osPath = toOSPath(filePath);
  const auto status = statFile(osPath, error);
  if (!status) return std::nullopt;
  FilePayload out;
  out.path = normPath(filePath);
  out.name = rootName(out.path);
  out.size = status->size;
  out.mtimeMs = status->mtimeMs;
  const std::string ext = fileExtension(out.path);
  if (isImageExt(ext)) {
    out.kind = "image";
    return out;
  }
  if (status->size > kPayloadMaxTextBytes) {
    out.kind = "binary";
    return out;
  }
  auto content = readAll(osPath, error);
  if (!content) return std::nullopt;
  if (std::memchr(content->data(), 0, std::min(content->size(), kPayloadBinaryProbeBytes)) !=
      nullptr) {
    out.kind = "binary";
    return out;
  }
  out.kind = isMarkdownExt(ext) ? "markdown" : "code";
  out.content = std::move(*content);
  return out;
}

std::optional<std::string> readTextRaw(const std::string& filePath, std::string* error) {
  return readAll(toOSPath(filePath), error);
}

nlohmann::json filePayloadJson(FilePayload payload) {
  nlohmann::json out = {{"path", payload.path},
                        {"name", payload.name},
                        {"kind", payload.kind},
                        {"size", payload.size},
                        {"mtimeMs", payload.mtimeMs}};
  if (payload.content) out["content"] = std::move(*payload.content);
  return out;
}

}  // namespace vantle
