/*
 * Reads a file's status and content to classify it as image, binary, markdown or code, and builds
 * the JSON record the viewer receives. readFilePayload first takes the file's status, decides on
 * images and oversized files without reading them, then reads through readAll. readAll is bounded
 * by one byte more than the requested head, so growth or a longer file can be detected.
 * readTextRaw uses the same reader with no bound and no classification. Errors are returned as
 * system messages that name the operation and the path.
 */
#include "core/files/file_payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/files/listing_rules.h"
#include "core/files/text.h"

namespace vantle {
namespace {

// Must be called right after the failing call, before anything else can change errno.
std::error_code lastError() {
  return {errno, std::system_category()};
}

// Reads a regular file, at most maxBytes of it. Pipes and devices are refused before a byte is
// read: a named pipe would block the task for ever and /dev/zero never ends.
std::optional<std::string> readAll(const std::string& osPath, uint64_t maxBytes,
                                   std::string* error) {
  // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error != nullptr) *error = osErrorText("open", osPath, lastError());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A directory gets EISDIR and any other non-regular type gets EINVAL. A zero mode means fstat
    // itself failed, so its errno is used.
    const std::error_code ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                               : st.st_mode != 0 ? std::make_error_code(std::errc::invalid_argument)
                                                 : lastError();
    if (error != nullptr) *error = osErrorText("read", osPath, ec);
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // Reserves the smaller of the reported size and the limit, so readTextRaw's unlimited bound
  // reserves only the file's size.
  if (st.st_size > 0) {
    out.reserve(
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes)));
  }
  char buf[1 << 16];
  // Reads in 64 KiB chunks until EOF or maxBytes; an interrupted read is retried, not treated as a
  // failure.
  while (out.size() < maxBytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, maxBytes - out.size()));
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error != nullptr) *error = osErrorText("read", osPath, lastError());
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

// Follows links. mtimeMs is truncated to whole milliseconds: 1718000000 s plus 987654321 ns gives
// 1718000000987.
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

// Status first: a failed stat returns "stat ..." before any open is tried.
std::optional<FilePayload> readFilePayload(const std::string& filePath, std::string* error,
                                           uint64_t headBytes) {
  if (hasNulByte(filePath)) {
    if (error != nullptr)
      *error = osErrorText("open", filePath, std::make_error_code(std::errc::invalid_argument));
    return std::nullopt;
  }
  const std::string osPath = toOSPath(filePath);
  const auto status = statFile(osPath, error);
  if (!status) return std::nullopt;
  FilePayload out;
  out.path = normPath(filePath);
  out.name = rootName(out.path);
  out.size = status->size;
  out.mtimeMs = status->mtimeMs;
  const std::string ext = fileExtension(out.path);
  // Images are decided by extension alone and never read.
  if (isImageExt(ext)) {
    out.kind = "image";
    return out;
  }
  if (status->size > kPayloadMaxTextBytes) {
    out.kind = "binary";
    return out;
  }
  // 0 means the full limit. Other values are clamped into the probe length up to the limit, so 100
  // becomes 8192.
  const uint64_t head = headBytes == 0 ? kPayloadMaxTextBytes
                                       : std::clamp<uint64_t>(headBytes, kPayloadBinaryProbeBytes,
                                                              kPayloadMaxTextBytes);
  // One byte past the limit tells a file that grew since its status was taken, or one longer
  // than its head.
  auto content = readAll(osPath, head + 1, error);
  if (!content) return std::nullopt;
  // Partial case: the read went past head. Since head is at least 8192 and content is longer than
  // head, the fixed-length probe below stays in bounds.
  if (head < kPayloadMaxTextBytes && content->size() > head) {
    // The whole read probes the same first 8192 bytes, so both reads give the file the same kind.
    if (std::memchr(content->data(), 0, kPayloadBinaryProbeBytes) != nullptr) {
      out.kind = "binary";
      return out;
    }
    out.kind = isMarkdownExt(ext) ? "markdown" : "code";
    out.partial = true;
    // Whole lines only: a cut inside a line (or a character, or a CR LF pair) would show text
    // the file does not hold.
    const size_t lastBreak = content->rfind('\n', head - 1);
    // With no line break inside the head, content stays unset while partial stays true.
    if (lastBreak != std::string::npos) {
      content->resize(lastBreak + 1);
      out.content = std::move(*content);
    }
    return out;
  }
  // More than the limit means the file grew after its status was taken; it is then treated as too
  // large to ship.
  if (content->size() > kPayloadMaxTextBytes) {
    out.kind = "binary";
    return out;
  }
  // The probe length is capped by the content's size, so files shorter than 8192 bytes, including
  // empty ones, are read safely.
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
  if (hasNulByte(filePath)) {
    if (error != nullptr)
      *error = osErrorText("open", filePath, std::make_error_code(std::errc::invalid_argument));
    return std::nullopt;
  }
  // The maximum value removes the bound, and no zero-byte or extension check is made.
  return readAll(toOSPath(filePath), std::numeric_limits<uint64_t>::max(), error);
}

nlohmann::json filePayloadJson(FilePayload payload) {
  nlohmann::json out = {{"path", payload.path},
                        {"name", payload.name},
                        {"kind", payload.kind},
                        {"size", payload.size},
                        {"mtimeMs", payload.mtimeMs}};
  // content and partial appear only when set, so a whole read's record has no "partial" key.
  if (payload.content) out["content"] = std::move(*payload.content);
  if (payload.partial) out["partial"] = true;
  return out;
}

}  // namespace vantle
