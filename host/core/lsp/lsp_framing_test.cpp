/*
 * Checks LspFrameReader and lspFrameHeader with gtest. A table of whole and split reads lists the
 * messages and drop count each must produce. A sweep tries every two-way cut of one stream and
 * then a byte-by-byte feed. Oversize bodies and header blocks are tested under small limits, along
 * with a long run of frames in one read and byte counting in the header. Each table case uses a
 * fresh reader and also requires that nothing stays buffered.
 */
#include "core/lsp/lsp_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

// Builds the exact bytes a server sends for body, so expectations follow from lspFrameHeader.
std::string frame(const std::string& body) {
  return lspFrameHeader(body) + body;
}

// One table row: the reads fed in order, the bodies expected in out, and the expected
// droppedCount.
struct FramingCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> messages;
  size_t dropped;
};

TEST(LspFrameReader, DeliversWhatTheStreamHolds) {
  const std::string a = R"({"jsonrpc":"2.0","id":1,"result":null})";
  // Holds non-ASCII characters, so the framed length must count UTF-8 bytes rather than
  // characters.
  const std::string b = R"({"jsonrpc":"2.0","method":"x","params":{"s":"ü€"}})";
  const std::string fa = frame(a);
  // a is 38 bytes, so fa opens with the 22-byte header "Content-Length: 38\r\n\r\n". A cut at 7
  // falls inside the name, a cut at 19 ends the first read with "\r", and cuts at 30 and 35 fall 8
  // and 13 bytes into the body.
  const std::vector<FramingCase> cases = {
      {"one frame", {fa}, {a}, 0},
      {"two frames in one read", {fa + frame(b)}, {a, b}, 0},
      {"split inside the header", {fa.substr(0, 7), fa.substr(7)}, {a}, 0},
      {"split inside the blank line", {fa.substr(0, 19), fa.substr(19)}, {a}, 0},
      {"split inside the body", {fa.substr(0, 30), fa.substr(30, 5), fa.substr(35)}, {a}, 0},
      {"lower-case header",
       {"content-length: " + std::to_string(a.size()) + "\r\n\r\n" + a},
       {a},
       0},
      {"extra header and spaces",
       {"Content-Type: application/vscode-jsonrpc\r\nContent-Length:   " +
        std::to_string(b.size()) + "  \r\n\r\n" + b},
       {b},
       0},
      {"block without a length is dropped, the next delivered",
       {"Content-Type: x\r\n\r\n" + fa},
       {a},
       1},
      {"unparsable length ignored, last valid wins",
       {"Content-Length: 3\r\nContent-Length: nope\r\nContent-Length: " + std::to_string(a.size()) +
        "\r\n\r\n" + a},
       {a},
       0},
      {"negative length drops the block", {"Content-Length: -4\r\n\r\n" + fa}, {a}, 1},
      {"empty body", {"Content-Length: 0\r\n\r\n" + fa}, {"", a}, 0},
      {"body bytes passed on unvalidated", {frame("not json\r\n\r\n")}, {"not json\r\n\r\n"}, 0},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    LspFrameReader reader;
    std::vector<std::string> out;
    // All reads of a case go to one reader, so framing state carries across them.
    for (const std::string& r : c.reads) reader.feed(r, out);
    EXPECT_EQ(out, c.messages);
    EXPECT_EQ(reader.droppedCount(), c.dropped);
    // Zero buffered bytes shows that no case leaves a partial header or body behind.
    EXPECT_EQ(reader.bufferedBytes(), 0u);
  }
}

TEST(LspFrameReader, EveryCutOfTheStreamGivesTheSameMessages) {
  const std::vector<std::string> bodies = {"{}", std::string(300, 'x'), "{\"a\":[1,2,3]}"};
  std::string stream;
  for (const auto& b : bodies) stream += frame(b);
  // cut runs from 0 through stream.size(), so an empty first or second read is covered, as are
  // cuts inside each header, blank line and body.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    LspFrameReader reader;
    std::vector<std::string> out;
    reader.feed(std::string_view(stream).substr(0, cut), out);
    reader.feed(std::string_view(stream).substr(cut), out);
    ASSERT_EQ(out, bodies) << "cut at " << cut;
  }
  // Byte by byte.
  LspFrameReader reader;
  std::vector<std::string> out;
  // One-byte reads send every header through the path that builds it up across reads.
  for (char c : stream) reader.feed(std::string_view(&c, 1), out);
  EXPECT_EQ(out, bodies);
}

TEST(LspFrameReader, OversizeInputIsSkippedNotBuffered) {
  LspFrameReader::Limits limits;
  // A header limit of 64 gives a 68-byte window, which is the bound bufferedBytes is checked
  // against after each read.
  limits.maxHeaderBytes = 64;
  limits.maxBodyBytes = 100;
  const std::string ok = "{\"ok\":true}";

  {
    SCOPED_TRACE("body over the limit, in small reads");
    LspFrameReader reader(limits);
    std::vector<std::string> out;
    // The 1000-byte body exceeds maxBodyBytes of 100, so it is skipped in 7-byte pieces and only
    // the following frame arrives.
    const std::string big = frame(std::string(1000, 'b')) + frame(ok);
    for (size_t i = 0; i < big.size(); i += 7) {
      reader.feed(std::string_view(big).substr(i, 7), out);
      EXPECT_LE(reader.bufferedBytes(), limits.maxHeaderBytes + 4);
    }
    EXPECT_EQ(out, std::vector<std::string>{ok});
    EXPECT_EQ(reader.droppedCount(), 1u);
  }
  {
    SCOPED_TRACE("endless header block, then a good frame");
    LspFrameReader reader(limits);
    std::vector<std::string> out;
    const std::string junk(5000, 'h');
    // Each 100-byte read exceeds the 68-byte window, yet the drop is counted once while the
    // discard continues across reads.
    for (size_t i = 0; i < junk.size(); i += 100) {
      reader.feed(std::string_view(junk).substr(i, 100), out);
      EXPECT_LE(reader.bufferedBytes(), limits.maxHeaderBytes + 4);
    }
    // The blank line ends the discarded block, so the frame after it parses normally.
    reader.feed("\r\n\r\n" + frame(ok), out);
    EXPECT_EQ(out, std::vector<std::string>{ok});
    EXPECT_EQ(reader.droppedCount(), 1u);
  }
  {
    SCOPED_TRACE("endless header block in one read");
    LspFrameReader reader(limits);
    std::vector<std::string> out;
    // In one read, the discard moves through head_ in 65-byte steps (the window less the three
    // kept bytes) until the blank line is found.
    reader.feed(std::string(5000, 'h') + "\r\n\r\n" + frame(ok), out);
    EXPECT_EQ(out, std::vector<std::string>{ok});
    EXPECT_EQ(reader.droppedCount(), 1u);
  }
}

TEST(LspFrameReader, ManySmallFramesInOneRead) {
  std::string stream;
  std::vector<std::string> expected;
  // A thousand consecutive frames make feed alternate many times between header and body states
  // within one call.
  for (int i = 0; i < 1000; ++i) {
    expected.push_back("{\"n\":" + std::to_string(i) + "}");
    stream += frame(expected.back());
  }
  LspFrameReader reader;
  std::vector<std::string> out;
  reader.feed(stream, out);
  EXPECT_EQ(out, expected);
}

TEST(LspFrameHeader, CountsBytesNotCharacters) {
  // "ü" is two bytes in UTF-8, so the header states 2.
  EXPECT_EQ(lspFrameHeader("ü"), "Content-Length: 2\r\n\r\n");
  // An empty body still gets a full header with length 0.
  EXPECT_EQ(lspFrameHeader(""), "Content-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace vantle
