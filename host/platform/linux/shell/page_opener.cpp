/*
 * Makes an HTML page that forwards the browser to a given address, writes it readable only by its
 * owner into a folder under a name tied to this process, and opens it with xdg-open. Only the file
 * path is handed to the browser, so the address never appears as a program argument.
 */
#include "platform/linux/shell/page_opener.h"

#include <unistd.h>

#include "core/common/file_io.h"
#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "platform/process.h"

namespace vantle {
namespace {

constexpr const char* kOpener = "xdg-open";

// Escapes &, " and < for a double-quoted attribute value. Each character is looked at once, so the
// & that an escape adds is never escaped again.
std::string attributeText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// The page forwards in three ways: a zero-second meta refresh, a location.replace script, which
// keeps the page out of history, and a plain link as a last resort.
std::string pageRedirectDocument(const std::string& url) {
  const std::string attr = attributeText(url);
  std::string doc =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      attr + "\">";
  // If the address cannot be encoded as a script value, the page keeps only the meta refresh and
  // the link.
  if (const auto quoted = encodeJsonForScript(url)) {
    doc += "<script>location.replace(" + *quoted + ");</script>";
  }
  doc += "</head><body><a href=\"" + attr + "\">Vantle</a></body></html>\n";
  return doc;
}

std::string pageFilePath(const std::string& folder) {
  // The process id in the name keeps two windows that share a folder from overwriting each other's
  // page.
  return joinPath(folder, "page-" + std::to_string(::getpid()) + ".html");
}

// The returned PageFile has either error or path set, never both.
PageFile writePageFile(const std::string& url, const std::string& folder) {
  PageFile out;
  // The folder is created with mode 0700, so only the owner can list or enter it.
  if (const auto err = ensureDir(folder, 0700)) {
    out.error = "cannot create " + folder + ": " + err.message();
    return out;
  }
  const std::string file = pageFilePath(folder);
  // Removed when the window closes, so no sync: only whole or absent.
  if (const auto err = writeFileReplacing(file, pageRedirectDocument(url), 0600)) {
    out.error = "cannot write " + file + ": " + err.message();
    return out;
  }
  out.path = file;
  return out;
}

void openPageFile(const std::string& path) {
  startDetachedProcess({kOpener, path}, true);
}

}  // namespace vantle
