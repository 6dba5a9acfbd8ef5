#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/server/page_channel.h"

namespace vantle {

/// The front-end's files by path relative to its root ("index.html", "assets/app.js"); the bytes
/// live as long as the server.
using FrontEndFiles = std::map<std::string, std::string_view, std::less<>>;

/// Name of the front-end's start page; a server without it cannot serve a window.
inline constexpr const char* kIndexFile = "index.html";

/// Serves one front-end file ("/" and folders mean their index.html; ".../index.html" redirects to
/// its folder). With a page channel attached (browser mode), a document is served only with the
/// channel's token and gets the bridge's boot script first in its head.
void serveFrontEndFile(const httplib::Request& req, httplib::Response& res,
                       const FrontEndFiles& files, PageChannel* channel);

}  // namespace vantle
