/*
 * Splits a byte stream into Content-Length framed message bodies, and builds the matching header
 * for outgoing bodies. feed moves each read through three states kept in the reader. It can be
 * skipping an oversize body (skipLeft_), collecting a body (inBody_, body_, bodyLeft_), or looking
 * for a header block's blank line, either in place within the read or, when the block spans reads,
 * in head_. startMessage uses contentLength to turn a finished header block into the next state. A
 * window of maxHeaderBytes plus the blank line bounds how many header bytes are held.
 */
#include "core/lsp/lsp_framing.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vantle {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kLengthName = "content-length:";

// Only line's characters are folded, and only ASCII A to Z, so lowerPrefix must already be lower
// case.
bool startsWithNoCase(std::string_view line, std::string_view lowerPrefix) {
  if (line.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// Strips only spaces and tabs, so "Content-Length:   38  " leaves "38".
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// The last valid Content-Length of a header block; lines that do not parse are ignored.
std::optional<size_t> contentLength(std::string_view block) {
  std::optional<size_t> length;
  while (true) {
    // The block ends without CRLF because its blank line was cut off, so the last line ends at
    // npos and the loop breaks after handling it.
    const size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    if (startsWithNoCase(line, kLengthName)) {
      const std::string_view digits = trimSpaces(line.substr(kLengthName.size()));
      size_t value = 0;
      // from_chars into size_t rejects a sign, so "-4" leaves length unset. A value too large for
      // size_t gives result_out_of_range and is ignored too.
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The whole trimmed field must be digits, so "12abc" and an empty field are ignored.
      if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
        length = value;
      }
    }
    if (eol == std::string_view::npos) break;
    block.remove_prefix(eol + 2);
  }
  return length;
}

}  // namespace

std::string lspFrameHeader(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

void LspFrameReader::startMessage(std::string_view headerBlock, std::vector<std::string>& out) {
  const std::optional<size_t> length = contentLength(headerBlock);
  // Without a valid length the block is counted as dropped, and feed continues with the next
  // header block.
  if (!length) {
    ++dropped_;
    return;
  }
  // An oversize body is never buffered: feed throws away the next *length bytes through skipLeft_.
  if (*length > limits_.maxBodyBytes) {
    ++dropped_;
    skipLeft_ = *length;
    return;
  }
  // Delivered here because the body state only completes while feed has further bytes to process.
  if (*length == 0) {
    out.emplace_back();
    return;
  }
  inBody_ = true;
  bodyLeft_ = *length;
  // The header's claim alone never reserves much; the body grows as its bytes arrive.
  body_.reserve(std::min<size_t>(*length, 1 << 20));
}

void LspFrameReader::feed(std::string_view bytes, std::vector<std::string>& out) {
  // A block may be maxHeaderBytes long plus its 4-byte blank line, so with the default 8192 the
  // window is 8196.
  const size_t window = limits_.maxHeaderBytes + kBlankLine.size();
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::string_view rest = bytes.substr(pos);
    // Skipping and body collection come before header search, so a blank line inside a body is
    // never taken as a header end.
    if (skipLeft_ > 0) {
      const size_t n = std::min(skipLeft_, rest.size());
      skipLeft_ -= n;
      pos += n;
      continue;
    }
    if (inBody_) {
      const size_t n = std::min(bodyLeft_, rest.size());
      body_.append(rest.substr(0, n));
      bodyLeft_ -= n;
      pos += n;
      if (bodyLeft_ == 0) {
        // body_ gets a fresh string because a moved-from string's contents are unspecified.
        out.push_back(std::move(body_));
        body_ = std::string();
        inBody_ = false;
      }
      continue;
    }
    if (head_.empty() && !discarding_) {
      // Common case: the whole header block lies in this read and is parsed where it is.
      const std::string_view candidate = rest.substr(0, std::min(window, rest.size()));
      const size_t idx = candidate.find(kBlankLine);
      if (idx != std::string_view::npos) {
        pos += idx + kBlankLine.size();
        startMessage(candidate.substr(0, idx), out);
        continue;
      }
      // Shorter than a window, so everything is kept and head_ stays below window bytes.
      if (rest.size() < window) {
        head_.assign(rest);
        return;
      }
      // A full window without a blank line is over the limit. It is counted once, and only its
      // last three bytes are kept in case the blank line begins inside them.
      ++dropped_;
      discarding_ = true;
      head_.assign(candidate.substr(candidate.size() - (kBlankLine.size() - 1)));
      pos += candidate.size();
      continue;
    }
    // A header block spanning reads: copy at most one window, which bounds the work per read.
    const size_t old = head_.size();
    // Caps head_ at window bytes. The size_t{1} fallback ensures progress if head_ already holds a
    // full window.
    const size_t take = std::min(rest.size(), window > old ? window - old : size_t{1});
    head_.append(rest.substr(0, take));
    // Searching from three bytes before the old end finds a blank line split across reads, such as
    // head_ ending "38\r" and a read starting "\n\r\n", without rescanning older bytes.
    const size_t from = old >= kBlankLine.size() - 1 ? old - (kBlankLine.size() - 1) : 0;
    const size_t idx = head_.find(kBlankLine, from);
    if (idx != std::string::npos) {
      // idx counts from head_'s start, so subtracting old gives the bytes of rest used up to the
      // blank line's end.
      pos += idx + kBlankLine.size() - old;
      // Copied because head_ is cleared before startMessage runs.
      const std::string block = head_.substr(0, idx);
      head_.clear();
      // The blank line ends a block that was already counted as dropped, so its content is
      // discarded.
      if (discarding_) {
        discarding_ = false;
      } else {
        startMessage(block, out);
      }
      continue;
    }
    pos += take;
    // The drop is counted only on first reaching the window, and three bytes are kept, as in the
    // in-place path.
    if (head_.size() >= window) {
      if (!discarding_) ++dropped_;
      discarding_ = true;
      head_.erase(0, head_.size() - (kBlankLine.size() - 1));
    }
  }
}

}  // namespace vantle
