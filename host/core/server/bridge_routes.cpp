/*
 * Serves the browser-mode bridge. Each route first passes the attached PageChannel and the
 * request's token through channelFor, which writes a 404 or 403 and yields null when either check
 * fails. Boot and held scripts are plain replies, and a send hands a named call and its body to
 * the channel and answers 204. The event route keeps one chunked reply open: its provider polls
 * the channel in kEventPollSlice waits from a shared cursor and writes each script as an
 * event-stream message, with streamOpened paired with streamClosed in the release callback.
 */
#include "core/server/bridge_routes.h"

#include <cstring>
#include <memory>
#include <sstream>

#include "core/server/http_replies.h"

namespace vantle {
namespace {

using httplib::Request;
using httplib::Response;

// Event streams look for new scripts in slices, so stopping never waits long, and send a comment
// after this many idle slices so that a vanished reader is noticed.
constexpr std::chrono::milliseconds kEventPollSlice{1000};
// When each empty slice lasts its full 1000 ms, a silent stream sends its comment line after the
// sixteenth slice, about 16 seconds.
constexpr int kEventKeepAliveSlices = 15;
// Written once as the first chunk; it tells the browser's EventSource to wait 1000 ms before
// reconnecting.
constexpr const char* kEventRetry = "retry: 1000\n\n";

// The attached channel when the token is its own; otherwise the refusal is written.
PageChannel* channelFor(Response& res, PageChannel* channel, const std::string& token) {
  // Checked before the token, so without an attached channel every bridge route answers 404
  // whatever token is sent.
  if (channel == nullptr) {
    writeText(res, 404, "404 page not found");
    return nullptr;
  }
  if (!channel->acceptsToken(token)) {
    writeText(res, 403, "forbidden");
    return nullptr;
  }
  return channel;
}

}  // namespace

void serveBridgeBoot(const Request& req, Response& res, PageChannel* channel) {
  PageChannel* ch = channelFor(res, channel, req.get_param_value(kBridgeTokenParam));
  if (ch == nullptr) return;
  res.set_header("Cache-Control", "no-store");
  res.set_content(ch->bootScript(), "text/javascript; charset=utf-8");
}

void serveBridgeSend(const Request& req, Response& res, PageChannel* channel) {
  // The method is checked before the channel, so a wrong method gets 405 even when no channel is
  // attached.
  if (req.method != "POST") return writeText(res, 405, "method not allowed");
  PageChannel* ch = channelFor(res, channel, req.get_header_value(kBridgeTokenHeader));
  if (ch == nullptr) return;
  // A missing name parameter is passed on as an empty string.
  ch->receive(req.get_param_value("name"), req.body);
  res.status = 204;
}

void serveBridgeHeld(const Request& req, Response& res, PageChannel* channel) {
  if (req.method != "GET") return writeText(res, 405, "method not allowed");
  PageChannel* ch = channelFor(res, channel, req.get_header_value(kBridgeTokenHeader));
  if (ch == nullptr) return;
  std::shared_ptr<const std::string> script;
  try {
    // A missing or non-numeric id makes stoull throw, and the catch leaves script empty, so the
    // reply is the same 404 as for a script the channel does not return.
    script = ch->heldScript(std::stoull(req.get_param_value("id")));
  } catch (const std::exception&) {
  }
  if (!script) return writeText(res, 404, "404 page not found");
  res.set_header("Cache-Control", "no-store");
  // Written from the kept script itself: a large reply is not copied on its way out.
  res.set_content_provider(script->size(), "text/javascript; charset=utf-8",
                           [script](size_t offset, size_t length, httplib::DataSink& sink) {
                             // The lambda holds its own shared_ptr, so the script stays alive for
                             // as long as the provider needs it.
                             return sink.write(script->data() + offset, length);
                           });
}

void serveBridgeEvents(const Request& req, Response& res, PageChannel* channel,
                       const std::atomic<bool>& stopping) {
  PageChannel* ch = channelFor(res, channel, req.get_param_value(kBridgeTokenParam));
  if (ch == nullptr) return;
  // Without Last-Event-ID the stream starts after the newest id, so only scripts made after
  // connecting are sent; an unparseable header keeps this default.
  uint64_t after = ch->latestScriptId();
  // A reconnecting stream continues where it left off, as far as the channel still keeps.
  if (const std::string last = req.get_header_value("Last-Event-ID"); !last.empty()) {
    try {
      after = std::stoull(last);
    } catch (const std::exception&) {
    }
  }
  res.set_header("Cache-Control", "no-store");
  // The provider is called again for each chunk, so the cursor and the greeting flag live outside
  // it and each call resumes from them.
  auto cursor = std::make_shared<uint64_t>(after);
  auto greeted = std::make_shared<bool>(false);
  // Counted as open before the provider is set; the release callback below reports the close.
  ch->streamOpened();
  res.set_chunked_content_provider(
      "text/event-stream",
      [&stopping, ch, cursor, greeted](size_t, httplib::DataSink& sink) {
        if (!*greeted) {
          *greeted = true;
          return sink.write(kEventRetry, std::strlen(kEventRetry));
        }
        // Each call writes at most one chunk: a batch, a keep-alive comment, or nothing when
        // ending.
        for (int idle = 0;; ++idle) {
          // Checked every slice, so stop() waits about one slice at most for this stream to end.
          if (stopping.load()) {
            sink.done();
            return true;
          }
          auto batch = ch->scriptsAfter(*cursor, kEventPollSlice);
          if (!batch.scripts.empty()) {
            std::string out;
            // Each script line becomes its own data line, and the cursor advances to every id
            // written. For example, scripts 7 and 8 give "id: 7", its data lines and a blank line,
            // then the same for 8.
            for (const auto& [id, script] : batch.scripts) {
              out += "id: " + std::to_string(id) + "\n";
              std::istringstream lines(script);
              for (std::string line; std::getline(lines, line);) out += "data: " + line + "\n";
              out += "\n";
              *cursor = id;
            }
            return sink.write(out.data(), out.size());
          }
          // A batch with scripts is written even when closed is set; the end then comes on a later
          // call.
          if (batch.closed) {
            sink.done();
            return true;
          }
          // The keep-alive returns from the call, so the next call counts idle from 0 again.
          if (idle >= kEventKeepAliveSlices) return sink.write(":\n\n", 3);
        }
      },
      [ch](bool) { ch->streamClosed(); });
}

}  // namespace vantle
