#include "core/net/routes/local_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/app/tour_delivery.h"
#include "core/app/viewer_win_app.h"
#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "core/net/embedded_files.h"
#include "core/net/instance_registry.h"
#include "core/net/mime_types.h"
#include "core/net/random_token.h"
#include "core/net/routes/http_date.h"
#include "core/net/routes/instance_routing.h"
#include "core/store/tours.h"

namespace vantle {

using httplib::Request;
using httplib::Response;

namespace {

// The prefix is stripped to form the keys of uiFiles, so "ui_dist/index.html" becomes
// "index.html".
constexpr std::string_view kUiPrefix = "ui_dist/";
constexpr const char* kIndexFile = "index.html";
// When the extension gives no type, at most this many leading bytes are read to guess one.
constexpr size_t kSniffBytes = 512;
// Raw files are sent in reads of at most 64 KiB.
constexpr size_t kReadChunkBytes = 64 * 1024;
// More ranges than this in one request are served as the whole file.
constexpr size_t kMaxRanges = 16;
// Event streams look for new scripts in slices, so stopping never waits long, and send a comment
// after this many idle slices so that a vanished reader is noticed.
constexpr std::chrono::milliseconds kEventPollSlice{1000};
// A stream waits one slice per pass, so a silent stream sends its keep-alive comment after sixteen
// empty slices, about 16 seconds.
constexpr int kEventKeepAliveSlices = 15;
// Sent first on each stream; it tells the browser's event source to wait 1000 ms before
// reconnecting.
constexpr const char* kEventRetry = "retry: 1000\n\n";

// These paths need the control token in screen and get JSON refusals; every other path gets a
// plain-text refusal.
constexpr const char* kControlPaths[] = {
    "/ping", "/focus",       "/bind-local",    "/deliver-local",
    "/open", "/walkthrough", "/mcp-connected", "/mcp-connected-local"};

// Exact match on the path, which excludes the query string.
bool isControlPath(const std::string& path) {
  return std::find(std::begin(kControlPaths), std::end(kControlPaths), path) !=
         std::end(kControlPaths);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& normPathValue) {
  struct stat st {};
  return ::stat(toOSPath(normPathValue).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A string made only of whitespace becomes empty.
std::string trimSpace(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

/// Every control route answers this way: JSON with <, > and & escaped, then a line feed.
void writeJSON(Response& res, int status, const nlohmann::json& payload) {
  // If encoding fails, a fixed error body is sent, still with the given status.
  const auto text = encodeJsonForScript(payload);
  res.status = status;
  res.set_content(text.value_or(R"({"ok":false,"error":"encoding failed"})") + "\n",
                  "application/json; charset=utf-8");
}

void writeOk(Response& res) {
  writeJSON(res, 200, {{"ok", true}});
}

void writeError(Response& res, const std::string& error) {
  writeJSON(res, 400, {{"ok", false}, {"error", error}});
}

void writeText(Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

/// The first JSON value of the body, when it is an object; what follows it is ignored.
std::optional<nlohmann::json> decodeBody(const std::string& body) {
  // Stream extraction reads one JSON value and leaves the rest, so a body like "{}trailing" still
  // decodes.
  std::istringstream in(body);
  nlohmann::json doc;
  try {
    in >> doc;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

std::string bodyString(const std::optional<nlohmann::json>& body, const char* key) {
  if (!body) return "";
  const auto it = body->find(key);
  // A missing key and a non-string value both give "", just like a missing body; callers treat ""
  // as absent.
  return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bodyBool(const std::optional<nlohmann::json>& body, const char* key) {
  if (!body) return false;
  const auto it = body->find(key);
  // Only a real JSON true counts; the string "true" or the number 1 give false.
  return it != body->end() && it->is_boolean() && it->get<bool>();
}

// One thread per connection: event streams and slow forwards must never starve the pings that
// decide whether this window counts as alive.
struct ConnectionCounter {
  // Guards active and goes with cv.
  std::mutex mu;
  // Signalled on each decrement so that stop can wait for zero.
  std::condition_variable cv;
  // Number of connection tasks that have been queued and not yet finished.
  int active = 0;
};

class ConnectionTasks : public httplib::TaskQueue {
 public:
  explicit ConnectionTasks(std::shared_ptr<ConnectionCounter> counter)
      : counter_(std::move(counter)) {}

  // The count rises before the thread exists, so stop can never see zero while a connection is
  // about to run.
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(counter_->mu);
      ++counter_->active;
    }
    // The thread holds its own share of the counter, so the counter lives as long as the last
    // connection thread.
    std::thread([counter = counter_, fn = std::move(fn)] {
      // Exceptions are swallowed so that the decrement always happens; one escaping a std::thread
      // would end the process.
      try {
        fn();
      } catch (...) {
      }
      std::lock_guard lock(counter->mu);
      --counter->active;
      counter->cv.notify_all();
    }).detach();
  }
  // Nothing to drain here: the threads are detached, and stop waits on the counter instead.
  void shutdown() override {}

 private:
  std::shared_ptr<ConnectionCounter> counter_;
};

}  // namespace

// Owns one server's state: the HTTP server, its port, the raw-file token, the front-end files, the
// optional bridge channel and the listening thread.
struct LocalServer::Impl {
  explicit Impl(ViewerWinApp& a) : app(a) {}

  ViewerWinApp& app;
  httplib::Server svr;
  int port = 0;
  std::string rawToken;
  // Keys are paths below ui_dist/; the values are string_views, which refer to the embedded bytes
  // without owning them.
  std::map<std::string, std::string_view, std::less<>> uiFiles;
  // Attached through attachPageChannel while handlers run on connection threads; null means no
  // browser mode, where bridge routes answer 404 and HTML is served without the boot script.
  std::atomic<PageChannel*> channel{nullptr};
  // Read by event streams between slices, so stop ends every open stream within about one slice.
  std::atomic<bool> stopping{false};
  std::shared_ptr<ConnectionCounter> connections = std::make_shared<ConnectionCounter>();
  std::thread listener;
  // Makes stop's work run only once, whether it is called directly or from the destructor.
  std::once_flag stopOnce;

  bool hostAllowed(const Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  // A request with no Origin header passes; if the header is present, it must name http on
  // loopback at this port.
  bool originAllowed(const Request& req) const {
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    const std::string suffix = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
  }

  // Runs before any body is read: requests from another origin or through a foreign host name
  // (a web page, DNS rebinding) and control requests without this process's token end here.
  httplib::Server::HandlerResponse screen(const Request& req, Response& res) const {
    // Only control paths need the token, but every path needs an allowed Host and Origin.
    const bool control = isControlPath(req.path);
    if (!hostAllowed(req) || !originAllowed(req) ||
        (control &&
         !tokensEqual(processControlToken(), req.get_header_value(kControlTokenHeader)))) {
      if (control) {
        writeJSON(res, 403, {{"ok", false}, {"error", "forbidden"}});
      } else {
        writeText(res, 403, "forbidden");
      }
      // Handled ends routing, so the route's handler never runs.
      return httplib::Server::HandlerResponse::Handled;
    }
    // The system's HTTP library compresses replies on the fly whenever the client accepts it,
    // brotli at its slowest setting: seconds for the front-end's script, for nothing on
    // loopback. The request object is the server's own (not const), so the header can go.
    const_cast<Request&>(req).headers.erase("Accept-Encoding");
    // Unhandled lets the request go on to its route.
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // --- control routes ---

  void ping(const Request&, Response& res) const {
    // isWebReady is read under a shared lock of app.mu.
    bool webReady = false;
    {
      std::shared_lock lock(app.mu);
      webReady = app.isWebReady;
    }
    writeJSON(res, 200,
              {{"ok", true},
               {"pid", static_cast<int64_t>(::getpid())},
               {"rootPath", app.getRootPath()},
               {"webReady", webReady}});
  }

  void focus(const Request&, Response& res) const {
    app.focusSelf();
    writeOk(res);
  }

  // walkthrough sends this to idle windows; only NUL bytes are refused here, then the path is
  // normalized and bound, with focus when the body asks for it.
  void bindLocal(const Request& req, Response& res) const {
    const auto body = decodeBody(req.body);
    const std::string raw = bodyString(body, "projectPath");
    if (hasNulByte(raw)) return writeError(res, "Invalid projectPath");
    app.bindRootAndNotify(normPath(raw), bodyBool(body, "focus"));
    writeOk(res);
  }

  void open(const Request& req, Response& res) const {
    const auto body = decodeBody(req.body);
    const std::string raw = bodyString(body, "projectPath");
    // A missing body and a blank or whitespace-only path give the same error.
    if (!body || trimSpace(raw).empty()) return writeError(res, "Missing projectPath");
    if (hasNulByte(raw)) return writeError(res, "Invalid projectPath");
    const std::string target = normPath(raw);
    // The normalized form is tested, because it is the one that gets routed.
    if (!isDirectory(target)) return writeError(res, "Directory does not exist");
    // With focus true, the chosen window comes to the front.
    openOrFocusAcrossInstances(app, target, true);
    writeOk(res);
  }

  // Receives the tours that walkthrough forwards; a false from storeAndDeliverWalkthrough is
  // reported as an invalid projectPath.
  void deliverLocal(const Request& req, Response& res) const {
    const auto body = decodeBody(req.body);
    const auto tour = body ? body->find("tour") : nlohmann::json::const_iterator();
    if (!body || tour == body->end() || !tour->is_object()) {
      return writeError(res, "Invalid tour");
    }
    // A tour without a project folder would be stored in the working folder; refuse it.
    const std::string raw = bodyString(body, "projectPath");
    if (hasNulByte(raw) || !storeAndDeliverWalkthrough(app, normPath(raw), *tour)) {
      return writeError(res, "Invalid projectPath");
    }
    writeOk(res);
  }

  // Routes a tour in a fixed order: the window already showing the folder, else the first window
  // with no project, else a newly started window. The answer is ok whatever the forwarded calls
  // return.
  void walkthrough(const Request& req, Response& res) const {
    const auto body = decodeBody(req.body);
    const auto tourIt = body ? body->find("tour") : nlohmann::json::const_iterator();
    const std::string raw = bodyString(body, "projectPath");
    if (!body || raw.empty() || tourIt == body->end() || !tourIt->is_object()) {
      return writeError(res, "Missing projectPath or tour");
    }
    if (hasNulByte(raw)) return writeError(res, "Invalid projectPath");
    const std::string target = normPath(raw);
    if (!isDirectory(target)) return writeError(res, "Project directory does not exist");
    const nlohmann::json& tour = *tourIt;
    // Saved before routing, so the tour is on disk whichever window gets it.
    saveTourFile(target, tour);

    const nlohmann::json deliverBody = {{"projectPath", target}, {"tour", tour}};
    const auto live = listLiveInstances();
    const int64_t self = ::getpid();
    // The first live instance on the same folder gets the tour, in-process when it is this window
    // and over HTTP otherwise.
    for (const auto& info : live) {
      if (!sameFolder(info.rootPath, target)) continue;
      if (info.pid == self) {
        deliverWalkthrough(app, tour);
      } else {
        httpInstanceCall(info, "POST", "/deliver-local", deliverBody, kTourForwardTimeout);
      }
      return writeOk(res);
    }
    // No window shows the folder: the first one with an empty root is bound without focus and then
    // given the tour.
    for (const auto& info : live) {
      if (!info.rootPath.empty()) continue;
      if (info.pid == self) {
        app.bindRootAndNotify(target, false);
        deliverWalkthrough(app, tour);
      } else {
        httpInstanceCall(info, "POST", "/bind-local",
                         nlohmann::json{{"projectPath", target}, {"focus", false}},
                         kTourForwardTimeout);
        httpInstanceCall(info, "POST", "/deliver-local", deliverBody, kTourForwardTimeout);
      }
      return writeOk(res);
    }
    // No idle window either: a new process starts, and the tour is sent only when it reports a
    // port, using that window's own control token.
    const auto spawned = spawnViewerProcess(target, true);
    if (spawned.port > 0) {
      httpInstanceCall(spawned.port, spawned.controlToken, "POST", "/deliver-local", deliverBody,
                       kFreshWindowTourTimeout);
    }
    writeOk(res);
  }

  void mcpConnected(const Request& req, Response& res) const {
    // A missing or empty clientName becomes "Agent".
    std::string name = bodyString(decodeBody(req.body), "clientName");
    if (name.empty()) name = "Agent";
    const int64_t self = ::getpid();
    // Every live instance is told, this one by emitting the event directly and the others through
    // /mcp-connected-local.
    for (const auto& info : listLiveInstances()) {
      if (info.pid == self) {
        app.emitEvent("mcpClientConnected", {{"clientName", name}, {"connectedAt", nowMillis()}});
      } else {
        httpInstanceCall(info, "POST", "/mcp-connected-local", nlohmann::json{{"clientName", name}},
                         kAgentNoticeTimeout);
      }
    }
    writeOk(res);
  }

  // Unlike mcpConnected, an empty name is passed on as it is.
  void mcpConnectedLocal(const Request& req, Response& res) const {
    app.emitEvent("mcpClientConnected",
                  {{"clientName", bodyString(decodeBody(req.body), "clientName")},
                   {"connectedAt", nowMillis()}});
    writeOk(res);
  }

  // --- raw project files ---

  void raw(const Request& req, Response& res) const {
    // A project's HTML or SVG opened by its raw URL must never run script with the page's origin.
    res.set_header("Content-Security-Policy", "sandbox");
    // Makes the browser keep the declared type instead of guessing one.
    res.set_header("X-Content-Type-Options", "nosniff");
    // Parameter t must equal the token drawn when this server started.
    if (!tokensEqual(rawToken, req.get_param_value("t"))) return writeText(res, 403, "forbidden");
    const std::string path = req.get_param_value("path");
    if (path.empty()) return writeText(res, 400, "missing path");
    if (hasNulByte(path)) return writeText(res, 400, "invalid path");
    // The path is converted with toOSPath and served after the NUL check.
    serveFile(req, res, toOSPath(path));
  }

  static void serveFile(const Request& req, Response& res, const std::string& osPath) {
    // Non-blocking: opening a named pipe would wait for a writer.
    const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    // Directories, pipes and devices are refused just like missing files.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      // errno is saved before close can change it; only a failed open with EACCES gives 403, and
      // everything else gives 404.
      if (fd < 0 && err == EACCES) return writeText(res, 403, "403 Forbidden");
      return writeText(res, 404, "404 page not found");
    }
    const auto size = static_cast<size_t>(st.st_size);
    // Only whole seconds, matching the resolution of HTTP dates.
    const std::time_t mtime = st.st_mtim.tv_sec;

    std::string type;
    const std::string ext = extensionWithDot(osPath);
    // SVG gets a fixed type before the table is consulted.
    if (ext == ".svg") {
      type = "image/svg+xml";
    } else {
      type = mimeTypeForExtension(ext);
    }
    if (type.empty()) {
      // Reads at most 512 bytes from offset 0; a 100-byte file gives a 100-byte head, and a failed
      // read gives an empty one.
      std::string head(std::min(size, kSniffBytes), '\0');
      const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
      head.resize(n > 0 ? static_cast<size_t>(n) : 0);
      type = sniffContentType(head);
    }
    // An mtime of zero or less means no Last-Modified header and no date-based conditions.
    if (mtime > 0) res.set_header("Last-Modified", formatHttpDate(mtime));
    res.set_header("Accept-Ranges", "bytes");

    // Checked for every method: if the file changed after the given date, the answer is 412 with
    // no body.
    if (const auto since = parseHttpDate(req.get_header_value("If-Unmodified-Since"));
        since && mtime > 0 && mtime > *since) {
      ::close(fd);
      res.status = 412;
      return;
    }
    // 304 applies only to GET and HEAD when the file has not changed since the given date.
    if ((req.method == "GET" || req.method == "HEAD") && mtime > 0) {
      if (const auto since = parseHttpDate(req.get_header_value("If-Modified-Since"));
          since && mtime <= *since) {
        ::close(fd);
        res.status = 304;
        return;
      }
    }
    // The server parsed the Range header already; its decision is refined here (it owns the
    // request object, so narrowing the ranges is safe).
    auto& ranges = const_cast<Request&>(req).ranges;
    // If-Range must carry a date equal to mtime; an entity tag or any other date drops the ranges,
    // so the whole file is sent.
    if (!ranges.empty() && req.has_header("If-Range")) {
      const auto date = parseHttpDate(req.get_header_value("If-Range"));
      if (!date || mtime <= 0 || *date != mtime) ranges.clear();
    }
    if (ranges.size() > kMaxRanges) ranges.clear();
    if (!ranges.empty()) {
      httplib::Ranges usable;
      // With a size of 1000: "-200" gives 800-999, "-5000" gives 0-999, "500-" and "500-2000" both
      // give 500-999, and "1000-" is skipped.
      for (auto [first, last] : ranges) {
        if (first < 0) {  // suffix: the last `last` bytes
          if (last <= 0 || size == 0) continue;
          const auto n = std::min(static_cast<size_t>(last), size);
          usable.emplace_back(static_cast<ssize_t>(size - n), static_cast<ssize_t>(size - 1));
        } else if (static_cast<size_t>(first) < size) {
          const ssize_t end =
              last < 0 || static_cast<size_t>(last) >= size ? static_cast<ssize_t>(size - 1) : last;
          if (end >= first) usable.emplace_back(first, end);
        }
      }
      if (usable.empty()) {
        ::close(fd);
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      // Several ranges would need a multipart reply, which the HTTP library labels with a wrong
      // total length for streamed files; the whole file is an answer the standard allows.
      if (usable.size() > 1) usable.clear();
      // At most one range remains, and the server cuts the provider's output to it.
      ranges = std::move(usable);
    }
    // An empty file needs no provider, so its descriptor is closed here.
    if (size == 0) {
      ::close(fd);
      res.set_content("", type);
      return;
    }
    // The releaser closes the descriptor once the reply ends, whether it finished or failed.
    res.set_content_provider(
        size, type,
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string buf(std::min(length, kReadChunkBytes), '\0');
          while (length > 0) {
            // pread at an explicit offset uses no shared file position; a length of 150000 is read
            // as 65536, 65536 and then 18928 bytes.
            const ssize_t n =
                ::pread(fd, buf.data(), std::min(length, buf.size()), static_cast<off_t>(offset));
            if (n <= 0) return false;  // the file shrank or failed while being served
            if (!sink.write(buf.data(), static_cast<size_t>(n))) return false;
            offset += static_cast<size_t>(n);
            length -= static_cast<size_t>(n);
          }
          return true;
        },
        [fd](bool) { ::close(fd); });
  }

  // --- the front-end ---

  void staticFile(const Request& req, Response& res) const {
    std::string path = req.path;
    // "/docs/index.html?x=1" is redirected with 301 to "/docs/?x=1", keeping the query.
    if (endsWith(path, "/index.html")) {
      std::string target = path.substr(0, path.size() - std::string_view(kIndexFile).size());
      if (const auto q = req.target.find('?'); q != std::string::npos) {
        target += req.target.substr(q);
      }
      res.set_redirect(target, 301);
      return;
    }
    // The leading slash is dropped, and a folder path maps to its index.html: "/" becomes
    // "index.html" and "/a/" becomes "a/index.html".
    std::string rel = path.empty() ? "" : path.substr(1);
    if (rel.empty() || rel.back() == '/') rel += kIndexFile;
    const auto it = uiFiles.find(rel);
    if (it == uiFiles.end()) return writeText(res, 404, "404 page not found");
    std::string type = mimeTypeForExtension(extensionWithDot(rel));
    // The type is sniffed from the first 512 embedded bytes.
    if (type.empty()) type = sniffContentType(it->second.substr(0, kSniffBytes));

    PageChannel* ch = channel.load();
    // Only HTML documents are gated by the token and get the boot script; other files are served
    // without a token.
    if (ch != nullptr && extensionWithDot(rel) == ".html") {
      // Browser mode: a document gets the bridge only with the token of the printed URL.
      const std::string token = req.get_param_value(kBridgeTokenParam);
      if (!ch->acceptsToken(token)) return writeText(res, 403, "forbidden");
      // no-store keeps the page, whose script tag carries the token, out of caches.
      res.set_header("Cache-Control", "no-store");
      res.set_content(withBootScript(it->second, token), type);
      return;
    }
    // Sent from the embedded bytes as they are.
    res.set_content(it->second.data(), it->second.size(), type);
  }

  // The boot script goes first in <head>, so it runs before any script of the page.
  static std::string withBootScript(std::string_view html, const std::string& token) {
    // The token goes into the script URL exactly as the caller gave it.
    const std::string tag = std::string("<script src=\"") + kBridgeBootPath + "?" +
                            kBridgeTokenParam + "=" + token + "\"></script>";
    // The lower-case copy is only searched; tolower keeps the length, so positions found in it
    // hold in html.
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t at = 0;
    // The tag goes right after the ">" of the first "<head"; with no "<head" it goes at the very
    // start of the document.
    if (const auto head = lower.find("<head"); head != std::string::npos) {
      const auto close = lower.find('>', head);
      if (close != std::string::npos) at = close + 1;
    }
    std::string out(html);
    out.insert(at, tag);
    return out;
  }

  // --- the browser-mode bridge ---

  // The attached channel when the token is its own; otherwise the refusal is written.
  PageChannel* channelFor(Response& res, const std::string& token) const {
    // With no channel the bridge answers 404, as if the route did not exist.
    PageChannel* ch = channel.load();
    if (ch == nullptr) {
      writeText(res, 404, "404 page not found");
      return nullptr;
    }
    if (!ch->acceptsToken(token)) {
      writeText(res, 403, "forbidden");
      return nullptr;
    }
    return ch;
  }

  void bridgeBoot(const Request& req, Response& res) const {
    PageChannel* ch = channelFor(res, req.get_param_value(kBridgeTokenParam));
    if (ch == nullptr) return;
    res.set_header("Cache-Control", "no-store");
    res.set_content(ch->bootScript(), "text/javascript; charset=utf-8");
  }

  void bridgeSend(const Request& req, Response& res) const {
    // POST only, and the token comes from a header instead of the query string.
    if (req.method != "POST") return writeText(res, 405, "method not allowed");
    PageChannel* ch = channelFor(res, req.get_header_value(kBridgeTokenHeader));
    if (ch == nullptr) return;
    ch->receive(req.get_param_value("name"), req.body);
    // 204 means accepted, with no body.
    res.status = 204;
  }

  void bridgeEvents(const Request& req, Response& res) {
    PageChannel* ch = channelFor(res, req.get_param_value(kBridgeTokenParam));
    if (ch == nullptr) return;
    // By default a stream starts at the latest id, so it sees only scripts that arrive after it
    // opened.
    uint64_t after = ch->latestScriptId();
    // A reconnecting stream continues where it left off, as far as the channel still keeps.
    if (const std::string last = req.get_header_value("Last-Event-ID"); !last.empty()) {
      try {
        // An unparsable Last-Event-ID keeps the latest id.
        after = std::stoull(last);
      } catch (const std::exception&) {
      }
    }
    // A compressed stream would be held back in the compressor's buffer.
    const_cast<Request&>(req).headers.erase("Accept-Encoding");
    res.set_header("Cache-Control", "no-store");
    // Each call of the provider reads and updates this shared state, so the cursor and the
    // greeting flag carry over from call to call.
    auto cursor = std::make_shared<uint64_t>(after);
    auto greeted = std::make_shared<bool>(false);
    // Paired with streamClosed in the releaser below.
    ch->streamOpened();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, ch, cursor, greeted](size_t, httplib::DataSink& sink) {
          // The first call writes only the retry line.
          if (!*greeted) {
            *greeted = true;
            return sink.write(kEventRetry, std::strlen(kEventRetry));
          }
          // Each pass waits up to one slice for scripts after the cursor.
          for (int idle = 0;; ++idle) {
            if (stopping.load()) {
              sink.done();
              return true;
            }
            auto batch = ch->scriptsAfter(*cursor, kEventPollSlice);
            if (!batch.scripts.empty()) {
              std::string out;
              // Script "a\nb" with id 7 becomes "id: 7\ndata: a\ndata: b\n\n"; the cursor moves to
              // the last id sent.
              for (const auto& [id, script] : batch.scripts) {
                out += "id: " + std::to_string(id) + "\n";
                std::istringstream lines(script);
                for (std::string line; std::getline(lines, line);) out += "data: " + line + "\n";
                out += "\n";
                *cursor = id;
              }
              return sink.write(out.data(), out.size());
            }
            // A closed channel with nothing pending ends the stream.
            if (batch.closed) {
              sink.done();
              return true;
            }
            // The ":" comment line is ignored by readers; writing to a vanished reader fails and
            // ends the stream.
            if (idle >= kEventKeepAliveSlices) return sink.write(":\n\n", 3);
          }
        },
        [ch](bool) { ch->streamClosed(); });
  }

  void registerRoutes() {
    // Every route answers all six methods; handlers that care, such as bridgeSend, check the
    // method themselves.
    const auto any = [this](const std::string& pattern, httplib::Server::Handler handler) {
      svr.Get(pattern, handler);
      svr.Post(pattern, handler);
      svr.Put(pattern, handler);
      svr.Patch(pattern, handler);
      svr.Delete(pattern, handler);
      svr.Options(pattern, handler);
    };
    // Turns a const member function into a handler bound to this Impl.
    const auto bind = [this](void (Impl::*fn)(const Request&, Response&) const) {
      return [this, fn](const Request& req, Response& res) { (this->*fn)(req, res); };
    };
    any("/__viewer_raw", bind(&Impl::raw));
    any("/ping", bind(&Impl::ping));
    any("/focus", bind(&Impl::focus));
    any("/bind-local", bind(&Impl::bindLocal));
    any("/open", bind(&Impl::open));
    any("/deliver-local", bind(&Impl::deliverLocal));
    any("/walkthrough", bind(&Impl::walkthrough));
    any("/mcp-connected", bind(&Impl::mcpConnected));
    any("/mcp-connected-local", bind(&Impl::mcpConnectedLocal));
    any(kBridgeBootPath, bind(&Impl::bridgeBoot));
    any(kBridgeSendPath, bind(&Impl::bridgeSend));
    // bridgeEvents is not const, so it gets its own lambda instead of bind.
    any(kBridgeEventsPath, [this](const Request& req, Response& res) { bridgeEvents(req, res); });
    // Registered last, so the specific paths above are matched before this catch-all.
    any("/.*", bind(&Impl::staticFile));

    svr.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return screen(req, res); });
    // Any exception that escapes a handler becomes a plain 500.
    svr.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
      writeText(res, 500, "internal error");
    });
    svr.set_payload_max_length(kMaxRequestBodyBytes);
    // Every task queue the server creates shares one counter, which stop waits on.
    svr.new_task_queue = [counter = connections] { return new ConnectionTasks(counter); };
  }
};

LocalServer::LocalServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops first, so the listener and all connection threads are done before Impl is freed.
LocalServer::~LocalServer() {
  stop();
}

int LocalServer::port() const {
  return impl_->port;
}

const std::string& LocalServer::rawToken() const {
  return impl_->rawToken;
}

void LocalServer::attachPageChannel(PageChannel* channel) {
  impl_->channel.store(channel);
}

void LocalServer::stop() {
  // call_once makes a second call, such as the destructor's after an explicit stop, do nothing.
  std::call_once(impl_->stopOnce, [this] {
    impl_->stopping.store(true);
    impl_->svr.stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    // Connection tasks use the server object; it must outlive every one of them.
    std::unique_lock lock(impl_->connections->mu);
    // Waits until the last connection thread has decremented the count.
    impl_->connections->cv.wait(lock, [this] { return impl_->connections->active == 0; });
  });
}

LocalServerStart startLocalServer(ViewerWinApp& app) {
  // A peer that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  LocalServerStart result;
  auto impl = std::make_unique<LocalServer::Impl>(app);
  for (const auto& file : embeddedFiles()) {
    // Only entries under ui_dist/ are kept, with the prefix stripped.
    if (file.path.substr(0, kUiPrefix.size()) == kUiPrefix) {
      impl->uiFiles.emplace(std::string(file.path.substr(kUiPrefix.size())), file.data);
    }
  }
  // "/" maps to index.html, so a front-end without it cannot start.
  if (impl->uiFiles.find(kIndexFile) == impl->uiFiles.end()) {
    result.error = "the front-end payload has no index.html";
    return result;
  }
  impl->registerRoutes();
  // A port of zero or less means binding failed.
  impl->port = impl->svr.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) {
    result.error = "cannot listen on 127.0.0.1";
    return result;
  }
  impl->rawToken = randomHexToken();
  // An empty token means no random value could be drawn.
  if (impl->rawToken.empty()) {
    result.error = "the system's random source failed";
    return result;
  }
  // The Impl object stays put when its unique_ptr moves into LocalServer, and stop joins the
  // listener before the object is destroyed.
  LocalServer::Impl* raw = impl.get();
  // The port is already bound, so the thread only serves, until svr.stop is called.
  impl->listener = std::thread([raw] { raw->svr.listen_after_bind(); });
  result.server = std::make_unique<LocalServer>(std::move(impl));
  return result;
}

}  // namespace vantle
