/*
 * Unicode-aware helpers for text: trimming white space at both ends, counting code points, testing
 * for upper-case letters, and formatting the text of failed file-system calls. Trimming and the
 * case test decode through utf8proc, where an invalid sequence gives -1 and a one-byte step.
 * codePointCount uses its own decoder so that each maximal ill-formed run counts as one
 * replacement character.
 */
#include "core/files/text.h"

#include <utf8proc.h>

namespace vantle {
namespace {

bool isContinuation(unsigned char c) {
  return c >= 0x80 && c <= 0xBF;
}

// Length of the well-formed or maximal ill-formed sequence at the start of s (never 0).
size_t sequenceLength(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  size_t need = 0;
  // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and code points
  // above U+10FFFF (F4). For example, E0 80 stops at length 1, so the lead and the stray byte
  // count as two.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t len = 1;
  // The loop stops at the first out-of-range byte or at the end of s, so a truncated sequence such
  // as E2 82 counts as one.
  while (len <= need && len < s.size()) {
    const auto b = static_cast<unsigned char>(s[len]);
    if (len == 1 ? (b < lo || b > hi) : !isContinuation(b)) break;
    ++len;
  }
  return len;
}

bool isSpaceCp(int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The code point at pos, or -1 for an invalid sequence.
int32_t decode(std::string_view s, size_t pos, size_t& len) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                  static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  // A failed decode advances one byte, so callers always make progress and never treat invalid
  // bytes as white space.
  len = n > 0 ? static_cast<size_t>(n) : 1;
  return n > 0 ? cp : -1;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t len = 0;
    if (!isSpaceCp(decode(text, start, len))) break;
    start += len;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t k = end - 1;
    while (k > start && isContinuation(static_cast<unsigned char>(text[k])) && end - k < 4) --k;
    size_t len = 0;
    const int32_t cp = decode(text, k, len);
    if (k + len != end || !isSpaceCp(cp)) break;
    end = k;
  }
  return text.substr(start, end - start);
}

size_t codePointCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : sequenceLength(text.substr(i));
  }
  return n;
}

bool hasUpperCase(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII is tested directly. Other code points count only in category Lu, so a title-case
    // letter such as ǅ does not count.
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') return true;
      ++i;
      continue;
    }
    size_t len = 0;
    const int32_t cp = decode(text, i, len);
    if (cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_LU) return true;
    i += len;
  }
  return false;
}

std::string osErrorText(std::string_view op, std::string_view path, std::error_code ec) {
  std::string out(op);
  out += ' ';
  out += path;
  out += ": ";
  out += ec.message();
  return out;
}

std::string osErrorText(std::string_view op, std::string_view from, std::string_view to,
                        std::error_code ec) {
  std::string out(op);
  out += ' ';
  out += from;
  out += ' ';
  out += to;
  out += ": ";
  out += ec.message();
  return out;
}

}  // namespace vantle
