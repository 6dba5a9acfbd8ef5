/*
 * Exercises ConnectionGate over socketpairs. ClientEnd keeps one end as the client and wraps the
 * other in a HeldConnection for admit. The fixture's dispatch records each handed-on fd and keeps
 * the connection so it is not closed, and dispatchedWithin waits on the condition variable for a
 * given fd. The tests cover header detection across pieces, bare line feeds, pending bytes and an
 * overlong header; the closing of silent, half-sent and ended connections; eviction at the limit;
 * and closing after stop.
 */
#include "core/server/connection_gate.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vantle {
namespace {

using namespace std::chrono_literals;

// The client's end of a connection whose other end a gate holds.
class ClientEnd {
 public:
  ClientEnd() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fd_ = fds[0];
    // serverFd keeps the number because server is moved into the gate; the gate owns that end from
    // then on, and the destructor closes only the client's end.
    server = std::make_shared<HeldConnection>(fds[1]);
    serverFd = fds[1];
  }
  ~ClientEnd() { ::close(fd_); }
  ClientEnd(const ClientEnd&) = delete;
  ClientEnd& operator=(const ClientEnd&) = delete;

  // MSG_NOSIGNAL makes a write to an end the gate has closed return an error instead of raising
  // SIGPIPE.
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void close() {
    ::close(fd_);
    // Set to -1 so that the destructor's close does not act on a descriptor number that may have
    // been reused.
    fd_ = -1;
  }
  /// Whether the server's end was closed within the time: an end of input, or a reset where
  /// the server left bytes unread.
  bool closedWithin(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    // The end must become readable within the time; a timeout or a poll error counts as not
    // closed.
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    // 0 is end of input, and an error other than EAGAIN, such as a reset, also counts as closed.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  std::shared_ptr<HeldConnection> server;
  int serverFd = -1;

 private:
  int fd_ = -1;
};

class ConnectionGateTest : public ::testing::Test {
 protected:
  std::unique_ptr<ConnectionGate> startGate(size_t limit) {
    return ConnectionGate::start(
        [this](std::shared_ptr<HeldConnection> c) {
          std::lock_guard lock(mu);
          dispatched.push_back(c->fd);
          // Kept so that the dispatched connection is not closed while the test still checks it.
          kept.push_back(std::move(c));
          cv.notify_all();
        },
        limit);
  }
  bool dispatchedWithin(int fd, std::chrono::milliseconds within) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, within, [&] {
      return std::find(dispatched.begin(), dispatched.end(), fd) != dispatched.end();
    });
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> dispatched;
  std::vector<std::shared_ptr<HeldConnection>> kept;
};

TEST_F(ConnectionGateTest, AConnectionIsHandedOnOnceItsHeaderHasArrived) {
  auto gate = startGate(8);
  ASSERT_TRUE(gate);
  const struct {
    std::vector<std::string> pieces;
    std::string pending;  // left from the request before
  } cases[] = {
      {{"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, ""},
      {{"GET / HTTP/1.1\r\nHo", "st: a\r\n", "\r\n"}, ""},
      {{"GET / HTTP/1.1\nHost: a\n\n"}, ""},
      {{"\r\n\r\n"}, "GET / HTTP/1.1\r\nHost: a"},
      {{}, "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {{std::string(40 * 1024, 'x')}, ""},  // too long to wait for: the library refuses it
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ClientEnd client;
    // Pending holds bytes left by an earlier request: case 4 completes its header with just the
    // blank line, and case 5 is complete before anything is sent.
    client.server->pending = cases[i].pending;
    const int fd = client.serverFd;
    // The 5 s idle time is far longer than the test waits, so only a complete header can hand the
    // connection on.
    gate->admit(std::move(client.server), 5s);
    // Every piece but the last is sent with a pause, and after each one the connection must still
    // be waiting; the last piece completes the header.
    for (size_t p = 0; p < cases[i].pieces.size(); ++p) {
      if (p + 1 == cases[i].pieces.size()) break;
      client.send(cases[i].pieces[p]);
      std::this_thread::sleep_for(20ms);
      // A 0 ms wait only checks the predicate once.
      EXPECT_FALSE(dispatchedWithin(fd, 0ms)) << "case " << i << ", piece " << p;
    }
    if (!cases[i].pieces.empty()) client.send(cases[i].pieces.back());
    EXPECT_TRUE(dispatchedWithin(fd, 2s)) << "case " << i;
    std::lock_guard lock(mu);
    dispatched.clear();
    kept.clear();
  }
  EXPECT_EQ(gate->waiting(), 0u);
}

TEST_F(ConnectionGateTest, SilentHalfSentAndEndedConnectionsAreClosedNotHandedOn) {
  auto gate = startGate(8);
  ASSERT_TRUE(gate);
  ClientEnd silent, halfSent, ended;
  halfSent.send("GET / HTTP/1.1\r\nHost: a\r\n");
  // The 300 ms deadlines fall within one capped 1000 ms wait, so the closes show well inside 3 s.
  gate->admit(std::move(silent.server), 300ms);
  gate->admit(std::move(halfSent.server), 300ms);
  // With a 60 s deadline, only the peer's close can remove this connection.
  gate->admit(std::move(ended.server), 60s);
  EXPECT_EQ(gate->waiting(), 3u);
  ended.close();
  EXPECT_TRUE(silent.closedWithin(3s));
  EXPECT_TRUE(halfSent.closedWithin(3s));
  EXPECT_EQ(gate->waiting(), 0u);
  std::lock_guard lock(mu);
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(ConnectionGateTest, AtItsLimitTheConnectionWaitingLongestMakesRoom) {
  auto gate = startGate(2);
  ASSERT_TRUE(gate);
  ClientEnd first, second, third;
  const int secondFd = second.serverFd;
  gate->admit(std::move(first.server), 60s);
  gate->admit(std::move(second.server), 60s);
  // The third admit at limit 2 evicts first, whose deadline is the earliest by a few moments.
  gate->admit(std::move(third.server), 60s);
  EXPECT_EQ(gate->waiting(), 2u);
  EXPECT_TRUE(first.closedWithin(1s));
  // second must stay open after the eviction and still be dispatched once its header arrives.
  EXPECT_FALSE(second.closedWithin(50ms));
  second.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(dispatchedWithin(secondFd, 2s));

  // After stop, the waiting third connection is closed, and a later admit drops its connection at
  // once.
  gate->stop();
  EXPECT_TRUE(third.closedWithin(1s));
  ClientEnd late;
  gate->admit(std::move(late.server), 60s);
  EXPECT_TRUE(late.closedWithin(1s));
}

}  // namespace
}  // namespace vantle
