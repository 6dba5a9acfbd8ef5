#pragma once

#include <httplib.h>

#include <string>

namespace vantle {

/// Route of raw project files: "?t=<raw token>&path=<normalized path>".
inline constexpr const char* kRawFilePath = "/__viewer_raw";

/// Serves a project file by its raw URL when the token is the server's: its type from the name
/// (else from its first bytes), single byte ranges, and conditional requests by modification time.
/// Never lets the file run script with the page's origin.
void serveRawFile(const httplib::Request& req, httplib::Response& res, const std::string& rawToken);

}  // namespace vantle
