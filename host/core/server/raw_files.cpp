#include "core/server/raw_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/common/paths.h"
#include "core/common/random_token.h"
#include "core/server/http_date.h"
#include "core/server/http_replies.h"
#include "core/server/mime_types.h"

namespace vantle {
namespace {

using httplib::Request;
using httplib::Response;

constexpr size_t kSniffBytes = 512;
constexpr size_t kReadChunkBytes = 64 * 1024;
// More ranges than this in one request are served as the whole file.
constexpr size_t kMaxRanges = 16;

void serveFile(const Request& req, Response& res, const std::string& osPath) {
  // Non-blocking: opening a named pipe would wait for a writer.
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (fd < 0 && err == EACCES) return writeText(res, 403, "403 Forbidden");
    return writeText(res, 404, "404 page not found");
  }
  const auto size = static_cast<size_t>(st.st_size);
  const std::time_t mtime = st.st_mtim.tv_sec;

  std::string type = mimeTypeForExtension(extensionWithDot(osPath));
  if (type.empty()) {
    std::string head(std::min(size, kSniffBytes), '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    type = sniffContentType(head);
  }
  if (mtime > 0) res.set_header("Last-Modified", formatHttpDate(mtime));
  res.set_header("Accept-Ranges", "bytes");

  if (const auto since = parseHttpDate(req.get_header_value("If-Unmodified-Since"));
      since && mtime > 0 && mtime > *since) {
    ::close(fd);
    res.status = 412;
    return;
  }
  if ((req.method == "GET" || req.method == "HEAD") && mtime > 0) {
    if (const auto since = parseHttpDate(req.get_header_value("If-Modified-Since"));
        since && mtime <= *since) {
      ::close(fd);
      res.status = 304;
      return;
    }
  }
  // The server parsed the Range header already; its decision is refined here (it owns the
  // request object, so narrowing the ranges is safe).
  auto& ranges = const_cast<Request&>(req).ranges;
  if (!ranges.empty() && req.has_header("If-Range")) {
    const auto date = parseHttpDate(req.get_header_value("If-Range"));
    if (!date || mtime <= 0 || *date != mtime) ranges.clear();
  }
  if (ranges.size() > kMaxRanges) ranges.clear();
  if (!ranges.empty()) {
    httplib::Ranges usable;
    for (auto [first, last] : ranges) {
      if (first < 0) {  // suffix: the last `last` bytes
        if (last <= 0 || size == 0) continue;
        const auto n = std::min(static_cast<size_t>(last), size);
        usable.emplace_back(static_cast<ssize_t>(size - n), static_cast<ssize_t>(size - 1));
      } else if (static_cast<size_t>(first) < size) {
        const ssize_t end =
            last < 0 || static_cast<size_t>(last) >= size ? static_cast<ssize_t>(size - 1) : last;
        if (end >= first) usable.emplace_back(first, end);
      }
    }
    if (usable.empty()) {
      ::close(fd);
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    // Several ranges would need a multipart reply, which the HTTP library labels with a wrong
    // total length for streamed files; the whole file is an answer the standard allows.
    if (usable.size() > 1) usable.clear();
    ranges = std::move(usable);
  }
  if (size == 0) {
    ::close(fd);
    res.set_content("", type);
    return;
  }
  res.set_content_provider(
      size, type,
      [fd](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string buf(std::min(length, kReadChunkBytes), '\0');
        while (length > 0) {
          const ssize_t n =
              ::pread(fd, buf.data(), std::min(length, buf.size()), static_cast<off_t>(offset));
          if (n <= 0) return false;  // the file shrank or failed while being served
          if (!sink.write(buf.data(), static_cast<size_t>(n))) return false;
          offset += static_cast<size_t>(n);
          length -= static_cast<size_t>(n);
        }
        return true;
      },
      [fd](bool) { ::close(fd); });
}

}  // namespace

void serveRawFile(const Request& req, Response& res, const std::string& rawToken) {
  // A project's HTML or SVG opened by its raw URL must never run script with the page's origin.
  res.set_header("Content-Security-Policy", "sandbox");
  res.set_header("X-Content-Type-Options", "nosniff");
  if (!tokensEqual(rawToken, req.get_param_value("t"))) return writeText(res, 403, "forbidden");
  const std::string path = req.get_param_value("path");
  if (path.empty()) return writeText(res, 400, "missing path");
  if (hasNulByte(path)) return writeText(res, 400, "invalid path");
  serveFile(req, res, toOSPath(path));
}

}  // namespace vantle
