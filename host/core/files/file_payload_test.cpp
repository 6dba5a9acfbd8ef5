/*
 * Tests how readFilePayload classifies files, where its size ceiling and head cut fall, what its
 * JSON record holds, and which error messages it returns. readTextRaw is tested alongside. Each
 * test writes its files into a fresh TempDir, so no test depends on another.
 */
#include "core/files/file_payload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::TempDir;

TEST(FilePayload, KindsByExtensionAndContent) {
  TempDir dir;
  // A zero at index 8192 falls just outside the probe, so zeroLate stays text; zeroEarly adds one
  // at 8191, just inside.
  std::string zeroLate(9000, 'a');
  zeroLate[kPayloadBinaryProbeBytes] = '\0';
  std::string zeroEarly = zeroLate;
  zeroEarly[kPayloadBinaryProbeBytes - 1] = '\0';
  struct Case {
    const char* name;
    std::string content;
    const char* kind;
    bool hasContent;
  };
  // Extensions match regardless of case (".SVG", ".MD"), a name without an extension is code, and
  // invalid UTF-8 stays code with its bytes unchanged.
  const Case cases[] = {
      {"logo.SVG", "<svg/>", "image", false},
      {"photo.png", std::string("\x89PNG\0", 5), "image", false},
      {"README.MD", "# Title\n", "markdown", true},
      {"notes.txt", "plain", "code", true},
      {"Makefile", "all:\n", "code", true},
      {"empty.md", "", "markdown", true},
      {"zero_late.bin", zeroLate, "code", true},
      {"zero_early.txt", zeroEarly, "binary", false},
      {"bom.txt", "\xEF\xBB\xBFhi \xFF", "code", true},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write(c.name, c.content);
    std::string error;
    const auto payload = readFilePayload(path, &error);
    ASSERT_TRUE(payload) << c.name << ": " << error;
    EXPECT_EQ(payload->kind, c.kind) << c.name;
    EXPECT_EQ(payload->name, c.name);
    EXPECT_EQ(payload->size, c.content.size());
    EXPECT_EQ(payload->content.has_value(), c.hasContent) << c.name;
    if (c.hasContent) {
      EXPECT_EQ(*payload->content, c.content) << c.name;
    }
  }
}

// Exactly the limit is read whole. One byte more makes the file binary without reading it, while
// size still reports the real length.
TEST(FilePayload, TextCeiling) {
  TempDir dir;
  const std::string atLimit = dir.write("a.txt", std::string(kPayloadMaxTextBytes, 'x'));
  const std::string over = dir.write("b.txt", std::string(kPayloadMaxTextBytes + 1, 'x'));
  std::string error;
  EXPECT_EQ(readFilePayload(atLimit, &error)->content->size(), kPayloadMaxTextBytes);
  const auto big = readFilePayload(over, &error);
  EXPECT_EQ(big->kind, "binary");
  EXPECT_FALSE(big->content);
  EXPECT_EQ(big->size, kPayloadMaxTextBytes + 1);
}

TEST(FilePayload, HeadOfALongerText) {
  TempDir dir;
  // 16384 bytes; the 16-byte line (é takes two bytes) divides it evenly, so the expected cut is
  // all of the head.
  const uint64_t head = kPayloadBinaryProbeBytes * 2;
  const std::string line = "const v = \"\xC3\xA9\";\r\n";  // 16 bytes, CR LF ended
  std::string lines;
  while (lines.size() < head * 3) lines += line;
  // Exactly head bytes is not partial, since only a read longer than head takes the partial path.
  const std::string fits = lines.substr(0, head);
  // 32768 bytes with no line break: partial, with no content.
  std::string longLine(head * 2, 'x');
  std::string zeroEarly = lines;
  // A zero at byte 100 lies inside the probe, so the file is binary by both the head read and the
  // whole read.
  zeroEarly[100] = '\0';
  struct Case {
    const char* name;
    std::string content;
    const char* kind;
    bool partial;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      // Cut after the last line break within the head: no CR LF pair nor character split.
      {"long.ts", lines, "code", true, lines.substr(0, head - head % line.size())},
      {"long.md", lines, "markdown", true, lines.substr(0, head - head % line.size())},
      {"fits.ts", fits, "code", false, fits},
      {"one_line.min.js", longLine, "code", true, std::nullopt},
      {"zero_early.ts", zeroEarly, "binary", false, std::nullopt},
      {"picture.png", lines, "image", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write(c.name, c.content);
    std::string error;
    const auto payload = readFilePayload(path, &error, head);
    ASSERT_TRUE(payload) << c.name << ": " << error;
    EXPECT_EQ(payload->kind, c.kind) << c.name;
    EXPECT_EQ(payload->partial, c.partial) << c.name;
    EXPECT_EQ(payload->content, c.shown) << c.name;
    EXPECT_EQ(payload->size, c.content.size()) << c.name;
    // The whole read classifies the same way.
    EXPECT_EQ(readFilePayload(path, &error)->kind, c.kind) << c.name;
  }
  // The record says so only when it is partial.
  auto partial = readFilePayload(dir / "long.ts", nullptr, head);
  EXPECT_EQ(filePayloadJson(std::move(*partial)).value("partial", false), true);
  auto whole = readFilePayload(dir / "fits.ts", nullptr, head);
  EXPECT_FALSE(filePayloadJson(std::move(*whole)).contains("partial"));
}

TEST(FilePayload, RecordAndStatus) {
  TempDir dir;
  const std::string path = dir.write("sub/a.go", "package a\n");
  struct timespec times[2] = {{1718000000, 123456789}, {1718000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::string error;
  // The doubled slash and "." piece must be normalized away in the record's path.
  auto payload = readFilePayload(dir.path() + "//sub/./a.go", &error);
  ASSERT_TRUE(payload);
  // mtimeMs comes from the second timespec (modification time): 987654321 ns is truncated to 987
  // ms.
  EXPECT_EQ(filePayloadJson(std::move(*payload)), (nlohmann::json{{"path", dir / "sub/a.go"},
                                                                  {"name", "a.go"},
                                                                  {"kind", "code"},
                                                                  {"content", "package a\n"},
                                                                  {"size", 10},
                                                                  {"mtimeMs", 1718000000987.0}}));
}

TEST(FilePayload, FailuresCarryTheSystemMessage) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(readFilePayload(dir / "missing.txt", &error));
  EXPECT_EQ(error, "stat " + (dir / "missing.txt") + ": No such file or directory");
  // Opening a directory read-only succeeds, so the failure comes from the fstat type test and
  // reads "read ...".
  EXPECT_FALSE(readFilePayload(dir.path(), &error));
  EXPECT_EQ(error, "read " + dir.path() + ": Is a directory");
  // readTextRaw skips stat, so its failure message begins with "open".
  EXPECT_FALSE(readTextRaw(dir / "missing.txt", &error));
  EXPECT_EQ(error, "open " + (dir / "missing.txt") + ": No such file or directory");
}

TEST(FilePayload, RawTextHasNoLimits) {
  TempDir dir;
  // 20 MiB with an early zero and an image extension: the raw read ignores the ceiling, the
  // zero-byte probe and the extension.
  std::string big(20 * 1024 * 1024, 'r');
  big[10] = '\0';
  const std::string path = dir.write("big.svg", big);
  std::string error;
  const auto content = readTextRaw(path, &error);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, big);
}

}  // namespace
}  // namespace vantle
