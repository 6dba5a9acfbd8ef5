#pragma once

#include <string>

namespace vantle {

/// A page opened in the user's browser through a local file; remove the file once the page's
/// server is gone.
struct PageOpening {
  std::string file;   // the forwarding file, set when it was written
  std::string error;  // set when it could not be written; nothing was started then
};

/// The forwarding page for url: a document that sends the browser on to url at once.
std::string pageRedirectDocument(const std::string& url);

/// Opens url in the user's browser without putting it on a command line, where every local user
/// could read it (it carries the bridge token): writes a forwarding page readable by this user
/// only (mode 0600) into folder, named after this process, and hands the browser that file.
PageOpening openPageThroughFile(const std::string& url, const std::string& folder);

}  // namespace vantle
