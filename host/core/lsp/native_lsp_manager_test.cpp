/*
 * Drives NativeLSPManager end to end against a real node process running a scripted language
 * server, with a fresh project folder and a fresh home folder for each test. Each test builds a
 * manager through make(). Its callbacks feed a Recorder, and its resolve hook counts calls and,
 * unless resolveOverride is set, launches the script with any extra arguments. Tests open sessions
 * with EnsureSession, send page messages with Send, and wait on the Recorder for echoed messages,
 * status changes or closed sessions, all of which arrive on the manager's own threads. The install
 * tests swap in resolveOrInstall and put a scripted npm on PATH.
 */
#include "core/lsp/native_lsp_manager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "core/lsp/lsp_framing.h"
#include "core/lsp/server_links.h"
#include "core/lsp/session_id.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;
using namespace std::chrono_literals;

/// What the manager told the page, in order.
class Recorder {
 public:
  // Each entry is the session id, a space, then the message text, so tests strip that prefix
  // before parsing the JSON.
  void message(const std::string& id, std::string m) { add(messages_, id + " " + std::move(m)); }
  // Stored as key|state|detail, so a ready status with no detail reads "typescript|ready|".
  void status(const std::string& k, const std::string& s, const std::string& d) {
    add(statuses_, k + "|" + s + "|" + d);
  }
  // A close with no detail is recorded as the bare id; otherwise the detail, such as the tail of a
  // crashed server's stderr, follows after a space.
  void closed(const std::string& id, const std::string& detail) {
    add(closed_, detail.empty() ? id : id + " " + detail);
  }
  // Blocks until at least n messages have arrived or the timeout passes, then returns all of them,
  // so callers check the size rather than trusting the wait.
  std::vector<std::string> messages(size_t n, std::chrono::milliseconds t = 10s) {
    return wait(messages_, n, t);
  }
  std::vector<std::string> closed(size_t n, std::chrono::milliseconds t = 10s) {
    return wait(closed_, n, t);
  }
  // Waits for nothing (n of 0, no timeout) and returns a snapshot of the statuses seen so far.
  std::vector<std::string> statuses() { return wait(statuses_, 0, 0ms); }

 private:
  // All three lists share one mutex and one condition variable, so a notify wakes waiters on any
  // list and each rechecks its own size.
  void add(std::vector<std::string>& v, std::string s) {
    std::lock_guard lock(mu_);
    v.push_back(std::move(s));
    cv_.notify_all();
  }
  std::vector<std::string> wait(std::vector<std::string>& v, size_t n,
                                std::chrono::milliseconds t) {
    std::unique_lock lock(mu_);
    // On timeout the predicate is simply false and the partial list is returned.
    cv_.wait_for(lock, t, [&] { return v.size() >= n; });
    // Returned by copy under the lock, so callers never hold a vector the callback threads are
    // still appending to.
    return v;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> messages_, statuses_, closed_;
};

// Prefixes the body with the header from lspFrameHeader, so the result is one complete frame on
// the wire.
std::string frame(const std::string& body) {
  return lspFrameHeader(body) + body;
}
// Asks the scripted server to write the given byte pieces to its output with pauseMs between them,
// which lets tests control how frames are split across reads.
std::string raw(const std::vector<std::string>& pieces, int pauseMs = 30) {
  return json{{"method", "raw"}, {"params", {{"pieces", pieces}, {"pauseMs", pauseMs}}}}.dump();
}

class ManagerTest : public ::testing::Test {
 protected:
  /// A manager whose every key resolves to the scripted server (with extra arguments).
  std::unique_ptr<NativeLSPManager> make(std::vector<std::string> serverArgs = {},
                                         std::chrono::milliseconds idle = kLspIdleDuration) {
    // The callbacks capture this and forward to rec; m is a local in each test body, so it is
    // destroyed before the fixture's Recorder.
    NativeLSPManager::Callbacks c;
    c.onMessage = [this](const std::string& id, std::string m) { rec.message(id, std::move(m)); };
    c.onStatus = [this](const std::string& k, const std::string& s, const std::string& d) {
      rec.status(k, s, d);
    };
    c.onSessionClosed = [this](const std::string& id, const std::string& d) { rec.closed(id, d); };
    NativeLSPManager::Platform p;
    p.launchers = platformLspLaunchers();
    p.tools = platformLspInstallTools();
    // resolves counts every resolution, including those answered by resolveOverride, which tests
    // use to tell a fresh resolve from a reused session. resolveOverride is read at each call, so
    // tests may set it after make().
    p.resolve = [this, serverArgs](const std::string& key, const std::string& root,
                                   const LspInstallTools& tools) {
      ++resolves;
      if (resolveOverride) return resolveOverride(key, root, tools);
      // The default command runs the scripted server with node and then appends serverArgs, which
      // is how ServersStartInTheProjectWithTheToolPath sees argv ["--stdio"].
      LspLaunchCommand cmd = {node, VANTLE_FAKE_LSP_SERVER};
      cmd.insert(cmd.end(), serverArgs.begin(), serverArgs.end());
      return cmd;
    };
    return std::make_unique<NativeLSPManager>(std::move(c), std::move(p), idle);
  }

  // Picks the first executable node in /usr/bin or /usr/local/bin, falling back to /usr/bin/node
  // even when it is absent.
  std::string node = [] {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
      const std::string p = std::string(dir) + "/node";
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::string("/usr/bin/node");
  }();
  TempDir home;
  TempDir project;
  // Declared after home so home.path() exists when HOME is overridden; with HOME here, the tool
  // cache lands under home/.viewer/lsp, as the PATH and tsdk checks expect.
  ScopedEnv homeEnv{"HOME", home.path()};
  Recorder rec;
  // Atomic because resolve runs on whichever thread calls EnsureSession, including warm-up and the
  // three concurrent callers.
  std::atomic<int> resolves{0};
  std::function<LspLaunchCommand(const std::string&, const std::string&, const LspInstallTools&)>
      resolveOverride;
};

// A message split across three writes, two messages in one write, a lowercase header name and a
// header block with no Content-Length must yield exactly five messages in order: a, b, c, a, c,
// with the header-only block dropped.
TEST_F(ManagerTest, FramingFromARealProcess) {
  auto m = make();
  const auto s = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(s.available);
  EXPECT_EQ(s.sessionId, lspSessionId(project.path(), "go"));
  // b holds a two-byte UTF-8 character, so the test also checks that lengths are handled in bytes.
  const std::string a = R"({"n":1})", b = R"({"n":2,"s":"ü"})", c = R"({"n":3})";
  const std::string fa = frame(a);
  // Pieces of 5 characters, 14 characters and the rest cut the header itself apart, so the reader
  // must keep a partial header between reads.
  m->Send(s.sessionId, raw({fa.substr(0, 5), fa.substr(5, 14), fa.substr(19)}));  // split
  m->Send(s.sessionId, raw({frame(b) + frame(c)}));                               // two in one
  m->Send(s.sessionId, raw({"content-length: " + std::to_string(a.size()) + "\r\n\r\n" + a}));
  // The header block without a length is skipped, and the frame of c right behind it must still be
  // read.
  m->Send(s.sessionId, raw({"X-Note: no length\r\n\r\n" + frame(c)}));  // block without length
  const auto got = rec.messages(5);
  const std::string p = s.sessionId + " ";
  EXPECT_EQ(got, (std::vector<std::string>{p + a, p + b, p + c, p + a, p + c}));
  m->DisposeAll();
}

// The scripted server answers each message with {"echo": message}; all 1000 echoes must come back
// in send order.
TEST_F(ManagerTest, ThousandMessagesKeepTheirOrder) {
  auto m = make();
  const auto s = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(s.available);
  for (int i = 0; i < 1000; ++i) m->Send(s.sessionId, json{{"seq", i}}.dump());
  const auto got = rec.messages(1000, 30s);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    const json echo = json::parse(got[i].substr(s.sessionId.size() + 1));
    ASSERT_EQ(echo["echo"]["seq"], i);
  }
}

TEST_F(ManagerTest, CrashIsReportedWithTheLastErrorLines) {
  auto m = make();
  const auto s = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(s.available);
  std::string stderrText;
  for (int i = 1; i <= 30; ++i) stderrText += "line " + std::to_string(i) + "\n";
  m->Send(s.sessionId, json{{"method", "crash"}, {"params", {{"stderr", stderrText}}}}.dump());
  const auto closed = rec.closed(1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].rfind(s.sessionId + " line 11\n", 0), 0u) << closed[0];
  EXPECT_EQ(closed[0].substr(closed[0].size() - 7), "line 30");
  // A crashed session is removed at once, so the next EnsureSession resolves again and resolves
  // reaches 2.
  EXPECT_TRUE(m->sessionIds().empty());
  // The page may ask again: resolved anew, started anew.
  EXPECT_TRUE(m->EnsureSession(project.path(), "go").available);
  EXPECT_EQ(resolves, 2);
}

// The crash request leaves a helper process behind and names its pid in the close detail as
// "helper <pid>"; that process must be gone or a zombie within about 5 seconds.
TEST_F(ManagerTest, HelpersAServerLeavesBehindEndWithItsSession) {
  auto m = make();
  const auto s = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(s.available);
  m->Send(s.sessionId, json{{"method", "crash"}, {"params", {{"helper", true}}}}.dump());
  const auto closed = rec.closed(1);
  ASSERT_EQ(closed.size(), 1u);
  const auto named = closed[0].find("helper ");
  ASSERT_NE(named, std::string::npos) << closed[0];
  // Reads the number after "helper " (7 characters) and builds its /proc folder.
  const std::string proc = "/proc/" + std::to_string(std::stoi(closed[0].substr(named + 7)));
  // Left running, it would hold the session's pipes open and the manager could never finish.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat(proc + "/stat");
    std::string text;
    // Gone means the stat file cannot be read, or its state after the closing parenthesis is Z;
    // 500 tries at 10 ms give 5 seconds.
    gone = !std::getline(stat, text) || text.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << proc;
  m.reset();
}

// With a 400 ms idle limit, 15 pieces sent 100 ms apart keep the server talking for 1.5 s. The
// session must still close in under 1.4 s, so only page traffic resets the idle clock.
TEST_F(ManagerTest, IdleSessionsRetireAndServerTrafficDoesNotKeepThemAlive) {
  auto m = make({}, 400ms);
  const auto s = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(s.available);
  // The server talks for 1.5 s; the session still retires after 0.4 s without page traffic.
  std::vector<std::string> pieces(15, frame("{}"));
  const auto start = std::chrono::steady_clock::now();
  m->Send(s.sessionId, raw(pieces, 100));
  // An idle close carries no detail, so the recorded entry is the bare session id.
  EXPECT_EQ(rec.closed(1), std::vector<std::string>{s.sessionId});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
  EXPECT_TRUE(m->sessionIds().empty());
  // A send after retirement reports the id closed once more and starts nothing.
  m->Send(s.sessionId, "{}");
  EXPECT_EQ(rec.closed(2).size(), 2u);
}

// The quiet session's server never reads its input, so 8 writes of 1 MiB each fill its pipe. The
// other session's reply must still arrive and nothing may close, so a blocked write holds up only
// its own session.
TEST_F(ManagerTest, ASilentServerDelaysOnlyItsOwnSession) {
  auto m = make({"silent"});
  const auto quiet = m->EnsureSession(project.path(), "go");
  ASSERT_TRUE(quiet.available);
  // Set after the first session opens, so only the rust session runs without the silent argument.
  resolveOverride = [this](const std::string&, const std::string&, const LspInstallTools&) {
    return LspLaunchCommand{node, VANTLE_FAKE_LSP_SERVER};
  };
  const auto talking = m->EnsureSession(project.path(), "rust");
  ASSERT_TRUE(talking.available);
  // Far more than a pipe holds: the silent server never reads its input.
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) m->Send(quiet.sessionId, json{{"pad", big}}.dump());
  m->Send(talking.sessionId, R"({"hello":1})");
  EXPECT_EQ(rec.messages(1).size(), 1u);
  // closed(0, 0ms) returns at once with whatever closes were recorded.
  EXPECT_TRUE(rec.closed(0, 0ms).empty());
}

// A trailing slash on the root still maps to the same session id, and the open session is returned
// without calling resolve again.
TEST_F(ManagerTest, ReusesAnOpenSessionWithoutResolving) {
  auto m = make();
  const auto a = m->EnsureSession(project.path(), "go");
  const auto b = m->EnsureSession(project.path() + "/", "go");
  EXPECT_EQ(a.sessionId, b.sessionId);
  EXPECT_TRUE(b.available);
  EXPECT_EQ(resolves, 1);
  EXPECT_EQ(m->sessionIds().size(), 1u);
}

TEST_F(ManagerTest, UnknownIdIsReportedClosed) {
  auto m = make();
  // An id never opened is reported closed once, so the page can drop it.
  m->Send("go_0123456789", "{}");
  EXPECT_EQ(rec.closed(1), std::vector<std::string>{"go_0123456789"});
  // An empty root yields an empty session id, and an empty key yields a session that is not
  // available.
  EXPECT_EQ(m->EnsureSession("", "go").sessionId, "");
  EXPECT_FALSE(m->EnsureSession(project.path(), "").available);
}

// Two roots with the same key get two ids. DisposeAll ends both and, unlike a crash or an idle
// retirement, reports no close for either.
TEST_F(ManagerTest, DisposeAllStopsEverythingSilently) {
  auto m = make();
  TempDir other;
  const auto a = m->EnsureSession(project.path(), "go");
  const auto b = m->EnsureSession(other.path(), "go");
  ASSERT_TRUE(a.available && b.available);
  EXPECT_NE(a.sessionId, b.sessionId);
  m->DisposeAll();
  EXPECT_TRUE(m->sessionIds().empty());
  // Gives any late close callback 300 ms to appear before checking that none did.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(rec.closed(0, 0ms).empty());
}

TEST_F(ManagerTest, ServersStartInTheProjectWithTheToolPath) {
  auto m = make({"--stdio"});
  const auto s = m->EnsureSession(project.path(), "go");
  // whoami asks the scripted server for its working folder, PATH and arguments.
  m->Send(s.sessionId, R"({"id":1,"method":"whoami"})");
  const auto got = rec.messages(1);
  ASSERT_EQ(got.size(), 1u);
  const json r = json::parse(got[0].substr(s.sessionId.size() + 1))["result"];
  EXPECT_EQ(r["cwd"], project.path());
  // The tool bin folder under the temporary HOME must come first on PATH, ahead of every inherited
  // entry.
  EXPECT_EQ(r["path"].get<std::string>().rfind(home.path() + "/.viewer/lsp/bin:", 0), 0u);
  EXPECT_EQ(r["argv"], json::array({"--stdio"}));
}

// In a vue session the tsdk placeholder is first replaced with the home cache's TypeScript lib,
// while the project has none. Once node_modules/typescript/lib/typescript.js exists, it is
// replaced with the project's own lib. A go session's message passes through unchanged.
TEST_F(ManagerTest, VueMessagesGetTheTypeScriptLibraryFolder) {
  auto m = make();
  const std::string placeholder = R"({"typescript":{"tsdk":"__VIEWER_TSDK__"}})";
  const auto vue = m->EnsureSession(project.path(), "vue");
  m->Send(vue.sessionId, placeholder);
  project.write("node_modules/typescript/lib/typescript.js", "");
  m->Send(vue.sessionId, placeholder);
  const auto go = m->EnsureSession(project.path(), "go");
  m->Send(go.sessionId, placeholder);
  auto got = rec.messages(3);
  ASSERT_EQ(got.size(), 3u);
  // Sessions are independent processes: order the answers per session.
  std::vector<json> vueSeen, goSeen;
  // Replies from two sessions may interleave, so each is grouped by its id prefix before the
  // per-session order is compared.
  for (const std::string& line : got) {
    const json tsdk = json::parse(line.substr(line.find(' ') + 1))["echo"]["typescript"]["tsdk"];
    (line.rfind(vue.sessionId + " ", 0) == 0 ? vueSeen : goSeen).push_back(tsdk);
  }
  EXPECT_EQ(vueSeen, (std::vector<json>{home.path() + "/.viewer/lsp/node_modules/typescript/lib",
                                        project.path() + "/node_modules/typescript/lib"}));
  EXPECT_EQ(goSeen, std::vector<json>{"__VIEWER_TSDK__"});
}

// Three threads ask for typescript at once, two of them with the same root. One npm run must serve
// all three with one installing and one ready status. The two same-root calls must share one
// session, leaving 2 sessions in total.
TEST_F(ManagerTest, ConcurrentRequestsShareOneInstallation) {
  // A real resolution: npm is a stand-in that "installs" the server after a while.
  TempDir tools;
  // The scripted npm only sleeps 0.5 s, which keeps the install running long enough for the three
  // requests to overlap.
  const std::string npm = tools.write("bin/npm", "#!/bin/sh\n/bin/sleep 0.5\n");
  ::chmod(npm.c_str(), 0755);
  ScopedEnv path("PATH", tools / "bin");
  int installs = 0;
  auto m = make();
  resolveOverride = [&](const std::string& key, const std::string& root, const LspInstallTools& t) {
    LspInstallTools counted = t;
    // Wraps the real runner to count runs. After each run it writes an executable
    // typescript-language-server script into the home cache that execs the scripted server, so the
    // search after installation finds a server.
    counted.run = [&, inner = t.run](
                      const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, std::chrono::milliseconds timeout,
                      const std::function<bool()>& cancelled) {
      ++installs;
      const bool ok = inner(program, args, env, timeout, cancelled);
      const std::string server =
          home.write(".viewer/lsp/node_modules/.bin/typescript-language-server",
                     "#!/bin/sh\nexec " + node + " " + VANTLE_FAKE_LSP_SERVER + " \"$@\"\n");
      ::chmod(server.c_str(), 0755);
      return ok;
    };
    // Calls the real resolveOrInstall, giving it the counting tools.
    return resolveOrInstall(key, root, counted);
  };
  TempDir other;
  std::vector<NativeLSPManager::Ensured> results(3);
  std::vector<std::thread> threads;
  const std::vector<std::string> roots = {project.path(), project.path(), other.path()};
  for (size_t i = 0; i < roots.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = m->EnsureSession(roots[i], "typescript"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(installs, 1);
  // The installing detail is the catalogue's status text for typescript; ready carries no detail.
  EXPECT_EQ(rec.statuses(),
            (std::vector<std::string>{"typescript|installing|正在准备 TypeScript 语言服务…",
                                      "typescript|ready|"}));
  for (const auto& r : results) EXPECT_TRUE(r.available);
  EXPECT_EQ(results[0].sessionId, results[1].sessionId);
  // One session per id: the loser of the overlapping spawns was stopped.
  EXPECT_EQ(m->sessionIds().size(), 2u);
  m->Send(results[0].sessionId, R"({"id":1,"method":"whoami"})");
  const auto got = rec.messages(1);
  ASSERT_EQ(got.size(), 1u);
  // The installed script passes its arguments through, so argv shows the command launched it with
  // --stdio.
  EXPECT_EQ(json::parse(got[0].substr(got[0].find(' ') + 1))["result"]["argv"],
            json::array({"--stdio"}));
}

// The scripted npm sleeps 2 s and then fails. Both python callers get no session, and the single
// attempt still reports installing then ready, for 2 statuses.
TEST_F(ManagerTest, FailedInstallationLeavesEveryRequestWithout) {
  TempDir tools;
  const std::string npm = tools.write("bin/npm", "#!/bin/sh\n/bin/sleep 2\nexit 1\n");
  ::chmod(npm.c_str(), 0755);
  ScopedEnv path("PATH", tools / "bin");
  auto m = make();
  resolveOverride = resolveOrInstall;
  std::vector<NativeLSPManager::Ensured> results(2);
  std::thread t1([&] { results[0] = m->EnsureSession(project.path(), "python"); });
  std::thread t2([&] { results[1] = m->EnsureSession(project.path(), "python"); });
  t1.join();
  t2.join();
  EXPECT_FALSE(results[0].available);
  EXPECT_FALSE(results[1].available);
  EXPECT_EQ(rec.statuses().size(), 2u);
  EXPECT_TRUE(m->sessionIds().empty());
}

/// A language server that listens: echoes frames back until the test closes it.
class ListeningServer {
 public:
  // Binds loopback with port 0 so the kernel picks a free port, then reads that port back with
  // getsockname.
  ListeningServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Accepts a single connection and echoes each frame back as {"tcpEcho": message}. A
    // {"bye":true} frame shuts the connection down without an echo, and a failed or zero-length
    // read ends the thread.
    thread_ = std::thread([this] {
      conn_ = ::accept(fd_, nullptr, nullptr);
      LspFrameReader reader;
      std::vector<std::string> out;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(conn_, buf, sizeof buf);
        if (n <= 0) return;
        // The reader gathers whole messages across reads into out, which is cleared after each
        // batch.
        reader.feed(std::string_view(buf, static_cast<size_t>(n)), out);
        for (const auto& m : out) {
          const std::string f = frame(R"({"tcpEcho":)" + m + "}");
          if (m == R"({"bye":true})") {
            ::shutdown(conn_, SHUT_RDWR);
            return;
          }
          [[maybe_unused]] auto w = ::write(conn_, f.data(), f.size());
        }
        out.clear();
      }
    });
  }
  // Shutting down the listening socket first wakes accept when no client ever connected, so join
  // does not wait on it.
  ~ListeningServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    if (conn_ >= 0) ::close(conn_);
  }
  int port = 0;

 private:
  int fd_ = -1;
  // Atomic because the accept thread writes it while the destructor reads it.
  std::atomic<int> conn_{-1};
  std::thread thread_;
};

TEST_F(ManagerTest, TcpSessions) {
  ListeningServer server;
  auto m = make();
  resolveOverride = [&](const std::string&, const std::string&, const LspInstallTools&) {
    return LspLaunchCommand{"tcp://", "127.0.0.1:" + std::to_string(server.port)};
  };
  const auto s = m->EnsureSession(project.path(), "gdscript");
  ASSERT_TRUE(s.available);
  m->Send(s.sessionId, R"({"a":1})");
  EXPECT_EQ(rec.messages(1), std::vector<std::string>{s.sessionId + R"( {"tcpEcho":{"a":1}})"});
  m->Send(s.sessionId, R"({"bye":true})");
  EXPECT_EQ(rec.closed(1), std::vector<std::string>{s.sessionId});

  // Nobody listening: not available, nothing registered.
  resolveOverride = [](const std::string&, const std::string&, const LspInstallTools&) {
    // Nothing listens on loopback port 1 here, so the connect fails and no session is registered.
    return LspLaunchCommand{"tcp://", "127.0.0.1:1"};
  };
  EXPECT_FALSE(m->EnsureSession(project.path(), "gdscript").available);
  EXPECT_TRUE(m->sessionIds().empty());
}

// A Go file, a Python file and a Markdown file must lead warm-up to start exactly the go and
// python sessions. Warm-up runs in the background, so the test polls for up to 20 s.
TEST_F(ManagerTest, WarmupStartsASessionPerDetectedLanguage) {
  project.write("cmd/main.go", "package main\n");
  project.write("tools/gen.py", "");
  project.write("README.md", "");
  auto m = make();
  m->WarmupProject(project.path());
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (m->sessionIds().size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  auto ids = m->sessionIds();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{lspSessionId(project.path(), "go"),
                                           lspSessionId(project.path(), "python")}));
  // The page's own request later finds the session ready.
  EXPECT_TRUE(m->EnsureSession(project.path(), "go").available);
  // 2 resolves means the page's later request reused the warmed session.
  EXPECT_EQ(resolves, 2);
}

// A command naming a missing program must leave the key unavailable and register nothing.
TEST_F(ManagerTest, UnstartableServerIsNotAvailable) {
  auto m = make();
  resolveOverride = [](const std::string&, const std::string&, const LspInstallTools&) {
    return LspLaunchCommand{"/nonexistent/server"};
  };
  EXPECT_FALSE(m->EnsureSession(project.path(), "go").available);
  EXPECT_TRUE(m->sessionIds().empty());
}

}  // namespace
}  // namespace vantle
