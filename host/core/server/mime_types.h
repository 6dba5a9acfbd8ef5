#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// Lower-cased extension of a file name, with its dot: the text from the last "." after the last
/// "/" (or "\", which Windows paths use) to the end; "" when there is no such dot.
std::string extensionWithDot(std::string_view path);

/// Content type for a lower-cased extension such as ".png": a small built-in table of the types
/// the front-end and the viewer need, which the system's table (/etc/mime.types) cannot change,
/// then the system's table for every other extension. Text types carry "; charset=utf-8". ""
/// when neither knows the extension.
std::string mimeTypeForExtension(std::string_view ext);

/// The built-in table merged with the lines of a mime.types file (exposed for tests).
std::string mimeTypeFromTable(std::string_view ext, std::string_view mimeTypesFile);

/// Content type for bytes of an unknown kind, judged from the first 512 bytes: UTF-8 text without
/// control bytes is "text/plain; charset=utf-8", anything else "application/octet-stream".
std::string sniffContentType(std::string_view head);

}  // namespace vantle
