/*
 * Serves the front-end's in-memory files: a request path maps to a relative name, and the type
 * comes from the extension or from sniffed bytes. When a page channel is attached, HTML documents
 * require the bridge token and get a boot script tag spliced in.
 */
#include "core/server/static_files.h"

#include <algorithm>
#include <cctype>

#include "core/server/http_replies.h"
#include "core/server/mime_types.h"

namespace vantle {
namespace {

constexpr size_t kSniffBytes = 512;

// The boot script goes first in <head>, so it runs before any script of the page.
std::string withBootScript(std::string_view html, const std::string& token) {
  const std::string tag = std::string("<script src=\"") + kBridgeBootPath + "?" +
                          kBridgeTokenParam + "=" + token + "\"></script>";
  // Lower-casing keeps the length, so an offset found in this copy is the same offset in html;
  // with no "<head" or no closing '>', the tag goes at offset 0.
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = 0;
  if (const auto head = lower.find("<head"); head != std::string::npos) {
    const auto close = lower.find('>', head);
    if (close != std::string::npos) at = close + 1;
  }
  std::string out(html);
  out.insert(at, tag);
  return out;
}

}  // namespace

void serveFrontEndFile(const httplib::Request& req, httplib::Response& res,
                       const FrontEndFiles& files, PageChannel* channel) {
  const std::string& path = req.path;
  if (path.ends_with(std::string("/") + kIndexFile)) {
    // "/docs/index.html?x=1" redirects to "/docs/?x=1": the file name is cut off and the original
    // query is appended again.
    std::string target = path.substr(0, path.size() - std::string_view(kIndexFile).size());
    if (const auto q = req.target.find('?'); q != std::string::npos) {
      target += req.target.substr(q);
    }
    res.set_redirect(target, 301);
    return;
  }
  std::string rel = path.empty() ? "" : path.substr(1);
  // "/" gives "index.html" and "/docs/" gives "docs/index.html".
  if (rel.empty() || rel.back() == '/') rel += kIndexFile;
  const auto it = files.find(rel);
  if (it == files.end()) return writeText(res, 404, "404 page not found");
  std::string type = mimeTypeForExtension(extensionWithDot(rel));
  if (type.empty()) type = sniffContentType(it->second.substr(0, kSniffBytes));

  if (channel != nullptr && extensionWithDot(rel) == ".html") {
    // Browser mode: a document gets the bridge only with the token of the printed URL.
    const std::string token = req.get_param_value(kBridgeTokenParam);
    if (!channel->acceptsToken(token)) return writeText(res, 403, "forbidden");
    // The reply embeds the token, so it is kept out of caches.
    res.set_header("Cache-Control", "no-store");
    res.set_content(withBootScript(it->second, token), type);
    return;
  }
  res.set_content(it->second.data(), it->second.size(), type);
}

}  // namespace vantle
