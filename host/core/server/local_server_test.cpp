/*
 * Exercises the loopback server over real sockets: its routes and token checks, refusal of chunked
 * bodies, bursts kept in the listen queue, 503 replies past the worker pool's limit, keep-alive
 * with pipelining, and half-sent headers that must not pin tasks or descriptors. Each
 * BareServerTest starts a fresh server in SetUp with routes of its own; "/hold" blocks its task on
 * a shared mutex and condition variable until release(), so a test can fill the pool on purpose.
 * RawConnection sends bytes an HTTP client would not send and reads back until a time limit or the
 * peer's close. BoundedPool is also checked on its own.
 */
#include "core/server/local_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/server/connection_gate.h"
#include "core/server/connection_pool.h"

namespace vantle {
namespace {

// The control token each server gets; get() sends it unless told not to.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// A loopback connection that sends whatever bytes a test gives it: what a client that breaks the
// rules does.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect; connected_ records whether it succeeded, and the descriptor is closed by
    // the destructor either way.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a send on a connection the server has closed into a failed return rather
    // than SIGPIPE ending the test process; a partial send also counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  /// What arrives within the time, up to the peer's close.
  std::string receive(std::chrono::milliseconds within) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // Waits no longer than the time left, never a negative count; a time-out or an error ends
      // the read.
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero means the peer closed the connection.
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A server with a table of routes of its own and a two-file front-end: no window behind it.
class BareServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalServerConfig config;
    config.controlToken = kToken;
    // index.html is required by startLocalServer; "/" answers with it in the cases below.
    config.frontEnd = {{"index.html", "<html><head></head>start</html>"}, {"a.css", "b{}"}};
    config.controlRoutes = {
        {"/ping", [](const std::string&) { return ControlReply{}; }},
        {"/echo",
         [](const std::string& body) {
           // The body comes back under "got", which lets the test see how writeJSON escapes it.
           return ControlReply{201, {{"got", body}}};
         }},
        {"/fail", [](const std::string&) -> ControlReply { throw std::runtime_error("boom"); }},
        {"/hold",
         [this](const std::string&) {
           std::unique_lock lock(holdMu);
           // Counted under the lock and announced, so a test can wait until a given number of
           // tasks are held here.
           ++holding;
           holdCv.notify_all();
           holdCv.wait(lock, [this] { return released; });
           return ControlReply{};
         }},
    };
    auto started = startLocalServer(std::move(config));
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
  }

  httplib::Result get(const std::string& path, bool token = true) {
    // A new client per call, hence a new connection for every request.
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Headers headers;
    if (token) headers.emplace(kControlTokenHeader, kToken);
    return client.Get(path, headers);
  }

  void release() {
    {
      std::lock_guard lock(holdMu);
      released = true;
    }
    holdCv.notify_all();
  }

  // "/hold" keeps its connection's task until release().
  std::mutex holdMu;
  std::condition_variable holdCv;
  size_t holding = 0;
  bool released = false;
  std::unique_ptr<LocalServer> server;
};

TEST_F(BareServerTest, ServesTheRoutesItIsGiven) {
  struct Case {
    std::string path;
    bool token;
    int status;
    std::string body;
  };
  // The 403 body lists "error" before "ok" because nlohmann::json keeps object keys sorted;
  // "/fail" throws and reaches the exception handler's 500.
  const Case cases[] = {
      {"/ping", true, 200, "{\"ok\":true}\n"},
      {"/ping", false, 403, "{\"error\":\"forbidden\",\"ok\":false}\n"},
      {"/fail", true, 500, "internal error"},
      {"/", false, 200, "<html><head></head>start</html>"},
      {"/a.css", false, 200, "b{}"},
      {"/missing.js", false, 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    const auto res = get(c.path, c.token);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
  }
  httplib::Client client("127.0.0.1", server->port());
  const auto echo =
      client.Post("/echo", {{kControlTokenHeader, kToken}}, "<b>", "application/json");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 201);
  EXPECT_EQ(echo->body, "{\"got\":\"\\u003cb\\u003e\"}\n");
}

TEST_F(BareServerTest, AChunkedBodyIsRefusedBeforeItIsRead) {
  // No token needed: the front-end's files answer anyone on loopback.
  for (const std::string path : {"/a.css", "/ping"}) {
    RawConnection c(server->port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(
        c.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
               "\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n" + std::string(100, 'x')));
    const std::string reply = c.receive(std::chrono::seconds(3));
    // rfind at position 0 tests that the reply starts with the status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 411", 0), 0u) << path << ": " << reply.substr(0, 80);
  }
}

TEST_F(BareServerTest, ABurstOfConnectionsIsHeldNotDropped) {
  // Far more connections at once than the pools take: the rest wait in the system's queue.
  constexpr int kBurst = 500;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> sockets;
  for (int i = 0; i < kBurst; ++i) {
    // A non-blocking connect returns at once; whether the handshake completed is read later from
    // POLLOUT and SO_ERROR.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sockets.push_back({fd, POLLOUT, 0});
  }
  int connected = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  while (connected < kBurst && std::chrono::steady_clock::now() < end) {
    // Recounted from zero each round, as revents reflects only the latest poll.
    connected = 0;
    ::poll(sockets.data(), sockets.size(), 50);
    for (const auto& p : sockets) {
      int err = 0;
      socklen_t len = sizeof err;
      if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
          err == 0) {
        ++connected;
      }
    }
  }
  for (const auto& p : sockets) ::close(p.fd);
  // Under a backlog of 5 most would still be waiting for the system to retry their handshake.
  EXPECT_EQ(connected, kBurst);
  // After the burst is closed, the server must still answer.
  const auto served = get("/ping");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

TEST_F(BareServerTest, PastThePoolsLimitConnectionsAreRefusedAndServedAgainLater) {
  // A flood of requests that each keep their connection's task.
  std::vector<std::thread> flood;
  // Each thread writes only its own slot, so no lock is needed.
  std::vector<int> statuses(kMaxConcurrentConnections, 0);
  for (size_t i = 0; i < kMaxConcurrentConnections; ++i) {
    flood.emplace_back([this, &statuses, i] {
      const auto res = get("/hold");
      statuses[i] = res ? res->status : -1;
    });
  }
  bool full = false;
  {
    std::unique_lock lock(holdMu);
    // Waits until every worker task sits in "/hold", so the pool is full before the next request.
    full = holdCv.wait_for(lock, std::chrono::seconds(30),
                           [this] { return holding == kMaxConcurrentConnections; });
  }
  EXPECT_TRUE(full);
  if (full) {
    // Goes to the refusals pool, whose screen answers 503 before any route runs.
    const auto refused = get("/ping");
    EXPECT_TRUE(refused);
    if (refused) {
      EXPECT_EQ(refused->status, 503);
      EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
      EXPECT_EQ(refused->body, "503 Service Unavailable");
    }
  }

  // Released, the held requests finish with 200 and the pool takes requests again.
  release();
  for (auto& t : flood) t.join();
  EXPECT_EQ(statuses, std::vector<int>(kMaxConcurrentConnections, 200));
  const auto served = get("/ping");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Searching on from at + 1 counts overlapping occurrences too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Sockets this process holds, on both sides of its loopback connections.
size_t openSockets() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // On Linux a socket's descriptor links to "socket:[...]"; the error_code overload gives an
    // empty path for a descriptor that closes meanwhile instead of throwing.
    n += std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:") ? 1 : 0;
  }
  return n;
}

TEST_F(BareServerTest, KeptAliveConnectionsCarryRequestAfterRequest) {
  RawConnection c(server->port());
  ASSERT_TRUE(c.connected());
  const std::string request =
      "GET /a.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n";
  // Both requests go in one write, so the second lies past the first in the connection's pending
  // bytes.
  ASSERT_TRUE(c.send(request + request));  // the second one arrives with the first
  EXPECT_EQ(countOf(c.receive(std::chrono::milliseconds(800)), "HTTP/1.1 200 OK"), 2u);
  ASSERT_TRUE(c.send(request));  // after a pause
  const std::string third = c.receive(std::chrono::milliseconds(800));
  EXPECT_EQ(countOf(third, "HTTP/1.1 200 OK"), 1u);
  // The third request came after a pause, so the connection had waited in the gate and is still
  // kept alive.
  EXPECT_NE(third.find("Keep-Alive: timeout=5"), std::string::npos) << third;
}

TEST_F(BareServerTest, HalfSentHeadersHoldNeitherTheTasksNorTheDescriptors) {
  // As many as the common limit of 1,024 descriptors leaves room for.
  constexpr size_t kFlood = 1020;
  constexpr int kPings = 45;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  // Each flooded connection uses a descriptor on both sides in this process, so the hard limit
  // needs ample room above twice the flood.
  if (own.rlim_max < 4 * kFlood) GTEST_SKIP() << "too few descriptors for both ends of a flood";
  rlimit raised = own;
  raised.rlim_cur = raised.rlim_max;
  // The soft limit is raised to the hard one for the flood; the old limits are restored below.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  const size_t socketsBefore = openSockets();

  const std::string half =
      "GET /a.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (size_t i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(flood.back()->connected()) << i;
    // No closing blank line: the header never completes, so these connections only wait in the
    // gate.
    flood.back()->send(half);
  }
  int answered = 0;
  for (int i = 0; i < kPings; ++i) {
    httplib::Client client("127.0.0.1", server->port());
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(2));
    // Every ping, each with two-second time-outs, must be answered while the flood waits.
    const auto res = client.Get("/ping", {{kControlTokenHeader, kToken}});
    answered += res && res->status == 200 ? 1 : 0;
  }
  EXPECT_EQ(answered, kPings);
  // The server's ends of the flood: no more than it holds waiting.
  EXPECT_LE(openSockets() - socketsBefore - kFlood, kMaxWaitingConnections + 8);

  // Clearing the flood closes the client ends; the server must still answer afterwards.
  flood.clear();
  ::setrlimit(RLIMIT_NOFILE, &own);
  const auto served = get("/ping");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

TEST(LocalServerStartTest, AFrontEndWithoutItsStartPageIsAnError) {
  LocalServerConfig config;
  config.frontEnd = {{"a.css", "b{}"}};
  const auto started = startLocalServer(std::move(config));
  EXPECT_FALSE(started.server);
  // Checked first, before any gate or listener is started.
  EXPECT_EQ(started.error, "the front-end payload has no index.html");
}

TEST(BoundedPoolTest, RunsUpToItsLimitAndTurnsTheRestDown) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int ran = 0;
  {
    // Two tasks run and one job may wait for them.
    BoundedPool pool(2, 1);
    const auto blocker = [&] {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
      ++ran;
    };
    EXPECT_TRUE(pool.trySubmit(blocker));
    EXPECT_TRUE(pool.trySubmit(blocker));
    EXPECT_TRUE(pool.trySubmit(blocker));  // waits for a task
    // Both tasks and the one waiting place are taken, so this job is turned down.
    EXPECT_FALSE(pool.trySubmit(blocker));
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
  }  // the pool waits for every job it took
  // The three jobs taken all ran, the last once a task was free; the rejected one never did.
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace vantle
