#pragma once

// Content-Length framing of language-server messages, on bytes. The reader is bounded: a header
// block or a body larger than its limit is skipped instead of buffered, so a broken or hostile
// server cannot make the host hold unbounded memory, and every byte is examined a bounded number
// of times however the stream is cut into reads.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// Longest header block kept while waiting for its blank line; longer blocks are dropped.
inline constexpr size_t kMaxLspHeaderBytes = 8 * 1024;
/// Largest message body passed on; a longer body is read past and dropped.
inline constexpr size_t kMaxLspBodyBytes = 64 * 1024 * 1024;

/// "Content-Length: <n>\r\n\r\n" for a body of n bytes.
std::string lspFrameHeader(std::string_view body);

/// Splits an incoming byte stream into message bodies.
class LspFrameReader {
 public:
  struct Limits {
    size_t maxHeaderBytes = kMaxLspHeaderBytes;
    size_t maxBodyBytes = kMaxLspBodyBytes;
  };

  LspFrameReader() = default;
  explicit LspFrameReader(Limits limits) : limits_(limits) {}

  /// Takes the next bytes of the stream and appends every message they complete to out, in
  /// order. A header block without a valid length is dropped with its blank line; a body over
  /// the limit is skipped.
  void feed(std::string_view bytes, std::vector<std::string>& out);

  /// Header blocks and bodies dropped so far (for tests and diagnostics).
  size_t droppedCount() const { return dropped_; }
  /// Bytes held while waiting for the rest of a message.
  size_t bufferedBytes() const { return head_.size() + body_.size(); }

 private:
  void startMessage(std::string_view headerBlock, std::vector<std::string>& out);

  Limits limits_;
  std::string head_;         // start of a header block that spans reads
  bool discarding_ = false;  // head_ belongs to an oversize header block being thrown away
  std::string body_;         // the body being collected
  size_t bodyLeft_ = 0;      // bytes of body_ still to come
  bool inBody_ = false;
  size_t skipLeft_ = 0;  // bytes of an oversize body still to throw away
  size_t dropped_ = 0;
};

}  // namespace vantle
