/*
 * Runs the app binary as a child process for tests and plays the page side of its browser-mode
 * bridge. HostProcess reads the child's stdout from a pipe into a buffer that it splits into
 * lines. It caches the exit status once the child is reaped, so terminate and the destructor never
 * signal an ended process. BridgeClient takes the port and token from the printed URL and keeps an
 * event-stream GET open on a reader thread, which collects each event's data lines as scripts.
 * Replies are then found among those scripts by id, under one mutex.
 */
#include "app/tests/host_process.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "core/common/file_io.h"

extern char** environ;

namespace vantle::testing {

HostProcess::HostProcess(const std::vector<std::string>& args) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of the child; the dup2 action still hands it the write end
  // as stdout, since dup2 clears that flag on the new descriptor.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv{VANTLE_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // With the parent's write end closed, only the child holds it, so readLine sees end of output
  // once the child exits.
  out_ = pipeFds[0];
  if (rc != 0) throw std::runtime_error("spawn failed");
}

HostProcess::~HostProcess() {
  if (!status_) {
    terminate();
    if (!waitExit(15s)) {
      ::kill(pid_, SIGKILL);
      waitExit(5s);
    }
  }
  ::close(out_);
}

// Returns a line without its newline and keeps any bytes after it for the next call; a final
// fragment with no newline is never returned. E.g. buffered "a\nb" yields "a" and leaves "b".
std::optional<std::string> HostProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Polls with WNOHANG every 20 ms so the wait is bounded; a signal death maps to 128 plus the
// signal number, e.g. 143 for an unhandled SIGTERM. The status is cached because a reaped pid
// can't be waited on again.
std::optional<int> HostProcess::waitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void HostProcess::terminate() {
  if (!status_) ::kill(pid_, SIGTERM);
}

// pred is tested before the deadline, so a condition that already holds succeeds even with a zero
// timeout.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::optional<InstanceInfo> recordOf(int64_t pid) {
  const auto text = readWholeFile(instanceFilePath(pid));
  return text ? parseInstanceRecord(*text) : std::nullopt;
}

void endRecordedWindows() {
  for (const auto& info : listLiveInstances()) {
    if (info.pid == ::getpid()) continue;
    ::kill(static_cast<pid_t>(info.pid), SIGTERM);
    waitUntil([&] { return !recordOf(info.pid); }, 15s);
  }
}

BridgeClient::BridgeClient(const std::string& url) {
  static const std::regex form(R"(^http://127\.0\.0\.1:(\d+)/index\.html\?bridge=([0-9a-f]{32})$)");
  std::smatch m;
  if (!std::regex_match(url, m, form)) throw std::runtime_error("not a page URL: " + url);
  port_ = std::stoi(m[1]);
  token_ = m[2];
  reader_ = std::thread([this] {
    while (!stopping_) {
      httplib::Client client("127.0.0.1", port_);
      client.set_read_timeout(60s);
      {
        std::lock_guard lock(mu_);
        // Checked again under the lock: if the destructor set stopping_ after the loop test,
        // client_ would never be published, and stop() would miss this client, leaving join to
        // wait on a stream nobody stopped.
        if (stopping_) break;
        client_ = &client;
      }
      client.Get(std::string("/__viewer_bridge/events?bridge=") + token_, httplib::Headers{},
                 httplib::ContentReceiver([this](const char* data, size_t n) {
                   std::lock_guard lock(mu_);
                   pending_.append(data, n);
                   open_ = true;
                   // Events end with a blank line; an unfinished tail stays in pending_ until the
                   // next chunk completes it.
                   for (auto end = pending_.find("\n\n"); end != std::string::npos;
                        end = pending_.find("\n\n")) {
                     std::string event = pending_.substr(0, end);
                     pending_.erase(0, end + 2);
                     std::string script;
                     size_t pos = 0;
                     while (pos < event.size()) {
                       auto eol = event.find('\n', pos);
                       if (eol == std::string::npos) eol = event.size();
                       const std::string line = event.substr(pos, eol - pos);
                       // Several data lines of one event are joined with newlines, e.g. "data:
                       // a\ndata: b" gives "a\nb".
                       if (line.rfind("data: ", 0) == 0) {
                         if (!script.empty()) script += "\n";
                         script += line.substr(6);
                       }
                       pos = eol + 1;
                     }
                     if (!script.empty()) scripts_.push_back(script);
                   }
                   // Returning false makes httplib abort the stream.
                   return !stopping_.load();
                 }));
      std::lock_guard lock(mu_);
      client_ = nullptr;
    }
  });
  // open_ turns true on the first chunk received.
  if (!waitUntil([this] { return open_.load(); })) throw std::runtime_error("no event stream");
}

BridgeClient::~BridgeClient() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    if (client_ != nullptr) client_->stop();
  }
  reader_.join();
}

int BridgeClient::send(const nlohmann::json& envelope) {
  return sendText(envelope.dump());
}

int BridgeClient::sendText(const std::string& text) {
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Post("/__viewer_bridge/send?name=__viewerNativeSend",
                               {{"X-Viewer-Bridge", token_}}, text, "text/plain");
  return res ? res->status : 0;
}

// Only "true" right after the id counts as ok; the text from the "{" after ", (" up to the last
// ").data" is parsed for its data member. scripts_ is never cleared, so the first match wins and
// ids must be unique. On time-out, out stays empty.
std::optional<nlohmann::json> BridgeClient::reply(const std::string& id,
                                                  std::chrono::milliseconds timeout) {
  const std::string prefix = "window.__nativeCallback && window.__nativeCallback('" + id + "', ";
  std::optional<nlohmann::json> out;
  waitUntil(
      [&] {
        std::lock_guard lock(mu_);
        for (const auto& s : scripts_) {
          if (s.rfind(prefix, 0) != 0) continue;
          const auto open = s.find(", ({") + 3;
          const auto doc = nlohmann::json::parse(s.substr(open, s.rfind(").data") - open));
          const bool ok = s.compare(prefix.size(), 4, "true") == 0;
          out = nlohmann::json{{"ok", ok}, {"data", doc["data"]}};
          return true;
        }
        return false;
      },
      timeout);
  return out;
}

std::optional<nlohmann::json> BridgeClient::request(const std::string& action,
                                                    const nlohmann::json& params) {
  // counter_ makes ids unique within this client, e.g. req_1_test then req_2_test.
  const std::string id = "req_" + std::to_string(++counter_) + "_test";
  if (send({{"id", id}, {"action", action}, {"params", params}}) != 204) return std::nullopt;
  return reply(id);
}

std::vector<std::string> BridgeClient::scripts() const {
  std::lock_guard lock(mu_);
  return scripts_;
}

}  // namespace vantle::testing
