#include "core/server/local_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/common/random_token.h"
#include "core/server/bridge_routes.h"
#include "core/server/connection_gate.h"
#include "core/server/connection_pool.h"
#include "core/server/connection_stream.h"
#include "core/server/http_replies.h"
#include "core/server/listen_thread.h"
#include "core/server/raw_files.h"

namespace vantle {

using httplib::Request;
using httplib::Response;

namespace {

// What becomes of the request the current task serves: past the pool's limit it is refused with
// 503. A reply that closes its connection says so, for the connection not to be held again.
enum class ConnectionFate { Serve, Refuse };
thread_local ConnectionFate tlsFate = ConnectionFate::Serve;
thread_local bool tlsClosesConnection = false;

// Requests are read whole within this time once their header has arrived.
constexpr std::chrono::seconds kRequestReadLimit{10};

// The HTTP library's server, each accepted connection handed to the gate instead of a task that
// waits for its request, and one request at a time served from there.
class GatedServer : public httplib::Server {
 public:
  std::function<void(int)> onAccepted;

  /// Serves the request whose header has arrived on c; true when c may carry another one.
  bool serveOne(HeldConnection& c, bool lastOnConnection) {
    bool closed = false;
    tlsClosesConnection = false;
    bool written = false;
    {
      ConnectionStream stream(c, ConnectionStream::Clock::now() + kRequestReadLimit, readTimeout(),
                              writeTimeout());
      try {
        written = process_request(stream, lastOnConnection, closed, [](Request&) {});
      } catch (...) {
        // The HTTP library answers what it can; a connection task must never end the process.
      }
    }
    return written && !closed && !lastOnConnection && !tlsClosesConnection;
  }

  size_t keepAliveMaxCount() const { return keep_alive_max_count_; }
  std::chrono::seconds keepAliveTimeout() const {
    return std::chrono::seconds(keep_alive_timeout_sec_);
  }
  std::chrono::microseconds readTimeout() const {
    return std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_);
  }
  std::chrono::microseconds writeTimeout() const {
    return std::chrono::seconds(write_timeout_sec_) +
           std::chrono::microseconds(write_timeout_usec_);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // Replies and events go out as soon as they are written: with Nagle's algorithm an event
    // written while the previous one is unacknowledged waits for the reader's delayed ack.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    onAccepted(sock);
    return true;
  }
};

// The listener only hands connections to the gate, which never blocks.
class InlineTasks : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct LocalServer::Impl {
  explicit Impl(LocalServerConfig c) : config(std::move(c)) {}

  const LocalServerConfig config;
  GatedServer svr;
  int port = 0;
  std::string rawToken;
  std::atomic<PageChannel*> channel{nullptr};
  std::atomic<bool> stopping{false};
  int listenSocket = -1;
  std::thread listener;
  std::once_flag stopOnce;
  std::unique_ptr<ConnectionGate> gate;
  // Each request gets a task of its own, so that event streams and slow forwards never starve
  // the pings that decide whether this window counts as alive.
  BoundedPool workers{kMaxConcurrentConnections, 0};
  BoundedPool refusals{1, kMaxWaitingRefusals};

  // A request whose header has arrived: served, refused with 503 past the pool's limit, or
  // past the refusals' queue too closed unanswered.
  void dispatch(std::shared_ptr<HeldConnection> c) {
    if (workers.trySubmit([this, c]() mutable { serve(std::move(c), ConnectionFate::Serve); })) {
      return;
    }
    refusals.trySubmit([this, c]() mutable { serve(std::move(c), ConnectionFate::Refuse); });
  }

  void serve(std::shared_ptr<HeldConnection> c, ConnectionFate fate) {
    tlsFate = fate;
    const bool last = fate == ConnectionFate::Refuse || stopping.load() ||
                      ++c->requestsServed >= svr.keepAliveMaxCount();
    const bool more = svr.serveOne(*c, last);
    tlsFate = ConnectionFate::Serve;
    // Between requests a kept-alive connection waits in the gate, not on this task.
    if (more) gate->admit(std::move(c), svr.keepAliveTimeout());
  }

  bool isControlPath(const std::string& path) const {
    return config.controlRoutes.find(path) != config.controlRoutes.end();
  }

  // The names this server answers to, with its port: "127.0.0.1:<port>" and "localhost:<port>".
  std::vector<std::string> hosts;

  bool hostAllowed(const Request& req) const {
    const std::string host = req.get_header_value("Host");
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  }

  bool originAllowed(const Request& req) const {
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    constexpr std::string_view kScheme = "http://";
    return origin.starts_with(kScheme) &&
           std::find(hosts.begin(), hosts.end(), origin.substr(kScheme.size())) != hosts.end();
  }

  // Runs before any body is read: connections past the pool's limit, requests from another
  // origin or through a foreign host name (a web page, DNS rebinding) and control requests
  // without the control token end here.
  httplib::Server::HandlerResponse screen(const Request& req, Response& res) const {
    if (tlsFate == ConnectionFate::Refuse) {
      res.set_header("Retry-After", "1");
      writeText(res, 503, "503 Service Unavailable");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The HTTP library caps a body by its declared length only; one sent in chunks would be read
    // whole, whatever its size, before any handler could refuse it.
    if (req.has_header("Transfer-Encoding")) {
      res.set_header("Connection", "close");
      tlsClosesConnection = true;
      writeText(res, 411, "411 Length Required");
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool control = isControlPath(req.path);
    if (!hostAllowed(req) || !originAllowed(req) ||
        (control && !tokensEqual(config.controlToken, req.get_header_value(kControlTokenHeader)))) {
      if (control) {
        writeJSON(res, 403, {{"ok", false}, {"error", "forbidden"}});
      } else {
        writeText(res, 403, "forbidden");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    // The system's HTTP library compresses replies on the fly whenever the client accepts it,
    // brotli at its slowest setting: seconds for the front-end's script, for nothing on
    // loopback, and an event stream would be held back in the compressor's buffer. The request
    // object is the server's own (not const), so the header can go.
    const_cast<Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void registerRoutes() {
    const auto any = [this](const std::string& pattern, const httplib::Server::Handler& handler) {
      svr.Get(pattern, handler);
      svr.Post(pattern, handler);
      svr.Put(pattern, handler);
      svr.Patch(pattern, handler);
      svr.Delete(pattern, handler);
      svr.Options(pattern, handler);
    };
    any(kRawFilePath,
        [this](const Request& req, Response& res) { serveRawFile(req, res, rawToken); });
    for (const auto& [path, handler] : config.controlRoutes) {
      any(path, [&handler = handler](const Request& req, Response& res) {
        const ControlReply reply = handler(req.body);
        writeJSON(res, reply.status, reply.body);
      });
    }
    any(kBridgeBootPath,
        [this](const Request& req, Response& res) { serveBridgeBoot(req, res, channel.load()); });
    any(kBridgeSendPath,
        [this](const Request& req, Response& res) { serveBridgeSend(req, res, channel.load()); });
    any(kBridgeHeldPath,
        [this](const Request& req, Response& res) { serveBridgeHeld(req, res, channel.load()); });
    any(kBridgeEventsPath, [this](const Request& req, Response& res) {
      serveBridgeEvents(req, res, channel.load(), stopping);
    });
    any("/.*", [this](const Request& req, Response& res) {
      serveFrontEndFile(req, res, config.frontEnd, channel.load());
    });

    svr.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return screen(req, res); });
    svr.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
      writeText(res, 500, "internal error");
    });
    svr.set_payload_max_length(kMaxRequestBodyBytes);
    // The library's own options, and the listening socket for widening its backlog once bound.
    svr.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      listenSocket = sock;
    });
    svr.new_task_queue = [] { return new InlineTasks(); };
    svr.onAccepted = [this](int fd) {
      // A new connection has the read time-out for its first header to arrive.
      gate->admit(std::make_shared<HeldConnection>(fd), svr.readTimeout());
    };
  }
};

LocalServer::LocalServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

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
  std::call_once(impl_->stopOnce, [this] {
    impl_->stopping.store(true);
    impl_->svr.stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    // Then the waiting connections, then the requests being served: they use the server object,
    // which must outlive them, and may hand their connection back to the gate meanwhile.
    if (impl_->gate) impl_->gate->stop();
    impl_->workers.shutdown();
    impl_->refusals.shutdown();
  });
}

LocalServerStart startLocalServer(LocalServerConfig config) {
  LocalServerStart result;
  if (config.frontEnd.find(kIndexFile) == config.frontEnd.end()) {
    result.error = "the front-end payload has no index.html";
    return result;
  }
  auto impl = std::make_unique<LocalServer::Impl>(std::move(config));
  LocalServer::Impl* raw = impl.get();
  impl->gate = ConnectionGate::start(
      [raw](std::shared_ptr<HeldConnection> c) { raw->dispatch(std::move(c)); },
      kMaxWaitingConnections);
  if (!impl->gate) {
    result.error = "the system has no event queue for the server";
    return result;
  }
  impl->registerRoutes();
  impl->port = impl->svr.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) {
    result.error = "cannot listen on 127.0.0.1";
    return result;
  }
  // The library listens with a backlog of 5: a burst of windows and companions calling at once
  // would see connections dropped. Listening again only widens the queue.
  if (impl->listenSocket >= 0) ::listen(impl->listenSocket, kListenBacklog);
  for (const char* name : {"127.0.0.1", "localhost"}) {
    impl->hosts.push_back(std::string(name).append(":").append(std::to_string(impl->port)));
  }
  impl->rawToken = randomHexToken();
  if (impl->rawToken.empty()) {
    result.error = "the system's random source failed";
    return result;
  }
  impl->listener = listenInThread(raw->svr);
  result.server = std::make_unique<LocalServer>(std::move(impl));
  return result;
}

}  // namespace vantle
