#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vantle {

/// Removes Unicode white space at both ends.
std::string_view trimSpace(std::string_view text);

/// Code points of UTF-8 text as a reader decoding it sees them: every invalid byte sequence
/// (a maximal ill-formed subpart) counts as one replacement character, as the bridge's encoder
/// writes it.
size_t codePointCount(std::string_view text);

/// Whether the text holds an upper-case letter (Unicode category Lu).
bool hasUpperCase(std::string_view text);

/// "<op> <path>: <system message>", the text of a failed file-system call.
std::string osErrorText(std::string_view op, std::string_view path, std::error_code ec);
/// "<op> <from> <to>: <system message>", for calls on two paths.
std::string osErrorText(std::string_view op, std::string_view from, std::string_view to,
                        std::error_code ec);

}  // namespace vantle
