#pragma once

#include <string>

namespace vantle {

/// A forwarding page on disk; remove the file once the page's server is gone.
struct PageFile {
  std::string path;   // set when it was written
  std::string error;  // set when it could not be written
};

/// The forwarding page for url: a document that sends the browser on to url at once.
std::string pageRedirectDocument(const std::string& url);

/// This process's forwarding page in folder: "page-<pid>.html". Companions find a browser-mode
/// window's page there by the window's process id.
std::string pageFilePath(const std::string& folder);

/// Writes the forwarding page for url, readable by this user only (mode 0600), to
/// pageFilePath(folder). The page's address carries the bridge token, so it never goes on a
/// command line, where every local user could read it: the browser, and the user a companion
/// tells, are given this file instead.
PageFile writePageFile(const std::string& url, const std::string& folder);

/// Opens a forwarding page in the user's browser.
void openPageFile(const std::string& path);

}  // namespace vantle
