/*
 * Checks that opening a page on Linux writes the URL into a private redirect file and hands the
 * browser only that file's path. It also checks that the redirect document escapes the URL one way
 * for the HTML attribute and another way for the script.
 */
#include "platform/linux/shell/page_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/common/file_io.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The ampersand and double quotes force each place in the redirect document to escape differently,
// and the token text lets the test prove it never reaches the opener's arguments.
constexpr const char* kUrl = "http://127.0.0.1:4711/?token=0123456789abcdef&x=\"1\"";

// What the page opener handed the browser, through a stand-in for xdg-open that notes its
// arguments.
TEST(PageFile, TheBrowserGetsAPrivateFileNotTheTokenedUrl) {
  TempDir dir;
  const std::string bin = dir.mkdir("bin");
  const std::string noted = dir / "args";
  // The script writes to a .part file and then renames it, so the polling loop below never reads a
  // half-written argument list.
  dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted + ".part' && mv '" +
                                noted + ".part' '" + noted + "'\n");
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  // Putting bin first on PATH makes the opener find this script before any system xdg-open.
  ScopedEnv path("PATH", bin + ":/usr/bin:/bin");

  const PageFile opened = writePageFile(kUrl, dir / "pages");
  ASSERT_TRUE(opened.error.empty()) << opened.error;
  EXPECT_EQ(opened.path, pageFilePath(dir / "pages"));
  openPageFile(opened.path);
  // openPageFile may return before the script has run, so this polls up to 200 times 25 ms, about
  // five seconds.
  for (int i = 0; i < 200 && !readWholeFile(noted); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const auto args = readWholeFile(noted);
  ASSERT_TRUE(args) << "the opener was not started";
  EXPECT_EQ(*args, opened.path + "\n");
  EXPECT_EQ(args->find("token"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(opened.path.c_str(), &st), 0);
  // The page holds the token, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto page = readWholeFile(opened.path);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, pageRedirectDocument(kUrl));
}

TEST(PageRedirectDocument, ForwardsAtOnceWithTheUrlQuotedForEachPlace) {
  const std::string doc = pageRedirectDocument(kUrl);
  EXPECT_NE(
      doc.find(
          "content=\"0;url=http://127.0.0.1:4711/?token=0123456789abcdef&amp;x=&quot;1&quot;\""),
      std::string::npos);
  EXPECT_NE(
      doc.find(
          "location.replace(\"http://127.0.0.1:4711/?token=0123456789abcdef\\u0026x=\\\"1\\\"\")"),
      std::string::npos);
}

}  // namespace
}  // namespace vantle
