/*
 * Checks the extension, type-table and sniffing helpers against fixed inputs; type lookups go
 * through mimeTypeFromTable with a given mime.types text, so results do not depend on the machine,
 * except the two mimeTypeForExtension checks, which hold only for built-in extensions.
 */
#include "core/server/mime_types.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(ExtensionWithDot, LastDotOfTheLastElementLowerCased) {
  // A dot before the last separator does not count: in "/a.d/Makefile" the dot sits at 3 and the
  // slash at 4, so the result is ""; a leading dot makes the whole name the extension, and a
  // trailing dot gives ".".
  const std::pair<const char*, const char*> cases[] = {
      {"/a/IMAGE.SVG", ".svg"}, {"/a/b.tar.gz", ".gz"},    {"/a.d/Makefile", ""},
      {"C:\\x.d\\readme", ""},  {"/a/.bashrc", ".bashrc"}, {"noext", ""},
      {"/a/trailing.", "."},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(extensionWithDot(path), ext) << path;
}

TEST(MimeTypes, BuiltInsAndTheSystemTable) {
  EXPECT_EQ(mimeTypeFromTable(".png", ""), "image/png");
  EXPECT_EQ(mimeTypeFromTable(".js", ""), "text/javascript; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".unknown", ""), "");
  const char* table =
      "# comment\n"
      "text/x-special   spc SPX\n"
      "image/png png  # the system may restate a built-in\n"
      "application/x-thing thing\n"
      "application/xml xml\n"
      "image/x-svg svg\n";
  EXPECT_EQ(mimeTypeFromTable(".spc", table), "text/x-special; charset=utf-8");
  // "SPX" was stored lower-cased and the query ".SPX" is lowered too, so both meet at ".spx".
  EXPECT_EQ(mimeTypeFromTable(".SPX", table), "text/x-special; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".thing", table), "application/x-thing");
  EXPECT_EQ(mimeTypeFromTable(".png", table), "image/png");
  // Where both know an extension, the built-in type stands.
  EXPECT_EQ(mimeTypeFromTable(".xml", table), "text/xml; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".svg", table), "image/svg+xml");
  EXPECT_EQ(mimeTypeFromTable(".xml", "text/plain xml\ntext/x-later xml\n"),
            "text/xml; charset=utf-8");
  EXPECT_EQ(mimeTypeFromTable(".later", "text/plain later\ntext/x-later later\n"),
            "text/x-later; charset=utf-8");
  // These read the real /etc/mime.types, yet hold on any system because the built-in types cannot
  // be overridden.
  EXPECT_EQ(mimeTypeForExtension(".css"), "text/css; charset=utf-8");
  EXPECT_EQ(mimeTypeForExtension(".xml"), "text/xml; charset=utf-8");
}

TEST(SniffContentType, TextOrBinary) {
  EXPECT_EQ(sniffContentType("hello\nworld\t\u00e9"), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffContentType(""), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffContentType(std::string("a\0b", 3)), "application/octet-stream");
  // The first byte 0xff is above 0xf4, so isUtf8Text rejects it at once.
  EXPECT_EQ(sniffContentType("\xff\xfe"), "application/octet-stream");
  // A character cut by the 512-byte window is still text.
  EXPECT_EQ(sniffContentType(std::string(511, 'a') + "\xc3\xa9"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace vantle
