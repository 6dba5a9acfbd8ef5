#include "core/server/local_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/server/connection_pool.h"

namespace vantle {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// A server with a table of routes of its own and a two-file front-end: no window behind it.
class BareServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalServerConfig config;
    config.controlToken = kToken;
    config.frontEnd = {{"index.html", "<html><head></head>start</html>"}, {"a.css", "b{}"}};
    config.controlRoutes = {
        {"/ping", [](const std::string&) { return ControlReply{}; }},
        {"/echo",
         [](const std::string& body) {
           return ControlReply{201, {{"got", body}}};
         }},
        {"/fail", [](const std::string&) -> ControlReply { throw std::runtime_error("boom"); }},
    };
    auto started = startLocalServer(std::move(config));
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
  }

  httplib::Result get(const std::string& path, bool token = true) {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Headers headers;
    if (token) headers.emplace(kControlTokenHeader, kToken);
    return client.Get(path, headers);
  }

  std::unique_ptr<LocalServer> server;
};

TEST_F(BareServerTest, ServesTheRoutesItIsGiven) {
  struct Case {
    std::string path;
    bool token;
    int status;
    std::string body;
  };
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

TEST_F(BareServerTest, PastThePoolsLimitConnectionsAreRefusedAndServedAgainLater) {
  // Connections that never send a request hold a task each until the peer goes.
  std::vector<int> idle;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (size_t i = 0; i < kMaxConcurrentConnections; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  // The listener hands them over in order; the next request finds every task taken.
  bool refused = false;
  for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
    const auto res = get("/ping");
    ASSERT_TRUE(res);
    refused = res->status == 503;
    if (refused) {
      EXPECT_EQ(res->get_header_value("Retry-After"), "1");
      EXPECT_EQ(res->body, "503 Service Unavailable");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(refused);
  for (const int fd : idle) ::close(fd);
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    const auto res = get("/ping");
    served = res && res->status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST(LocalServerStartTest, AFrontEndWithoutItsStartPageIsAnError) {
  LocalServerConfig config;
  config.frontEnd = {{"a.css", "b{}"}};
  const auto started = startLocalServer(std::move(config));
  EXPECT_FALSE(started.server);
  EXPECT_EQ(started.error, "the front-end payload has no index.html");
}

TEST(BoundedPoolTest, RunsUpToItsLimitAndTurnsTheRestDown) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int ran = 0;
  {
    BoundedPool pool(2, 1);
    const auto blocker = [&] {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
      ++ran;
    };
    EXPECT_TRUE(pool.trySubmit(blocker));
    EXPECT_TRUE(pool.trySubmit(blocker));
    EXPECT_TRUE(pool.trySubmit(blocker));  // waits for a task
    EXPECT_FALSE(pool.trySubmit(blocker));
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
  }  // the pool waits for every job it took
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace vantle
