#include "core/server/mime_types.h"

#include <sstream>
#include <unordered_map>

#include "core/common/file_io.h"

namespace vantle {
namespace {

constexpr const char* kSystemMimeTypes = "/etc/mime.types";
constexpr size_t kSniffBytes = 512;

using MimeTable = std::unordered_map<std::string, std::string>;

// Types the host must get right whatever the system table says or lacks: the front-end's own
// files and what the viewer shows by type. The system table only adds extensions missing here.
MimeTable builtinTable() {
  return {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  };
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Lines of "type ext ext ..."; "#" starts a comment. A later line wins within the file; an
// extension of the built-in table keeps its built-in type.
void mergeMimeTypes(MimeTable& table, std::string_view text) {
  MimeTable system;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type)) continue;
    if (type.rfind("text/", 0) == 0 && type.find("charset") == std::string::npos) {
      type += "; charset=utf-8";
    }
    while (words >> ext) system["." + lower(ext)] = type;
  }
  table.merge(system);
}

bool isUtf8Text(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      if (c == 0x7f) return false;
      ++i;
      continue;
    }
    size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (len == 0 || c > 0xf4) return false;
    // A sequence cut off by the sniffing window still counts as text.
    if (i + len > s.size()) return true;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

std::string extensionWithDot(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  const auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return lower(path.substr(dot));
}

std::string mimeTypeFromTable(std::string_view ext, std::string_view mimeTypesFile) {
  MimeTable table = builtinTable();
  mergeMimeTypes(table, mimeTypesFile);
  const auto it = table.find(lower(ext));
  return it == table.end() ? "" : it->second;
}

std::string mimeTypeForExtension(std::string_view ext) {
  static const MimeTable table = [] {
    MimeTable t = builtinTable();
    if (const auto text = readWholeFile(kSystemMimeTypes)) mergeMimeTypes(t, *text);
    return t;
  }();
  const auto it = table.find(lower(ext));
  return it == table.end() ? "" : it->second;
}

std::string sniffContentType(std::string_view head) {
  return isUtf8Text(head.substr(0, kSniffBytes)) ? "text/plain; charset=utf-8"
                                                 : "application/octet-stream";
}

}  // namespace vantle
