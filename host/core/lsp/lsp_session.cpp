/*
 * Runs one language server connection. send queues messages under mu_, and writeLoop, as the
 * single consumer, frames and writes them. readLoop turns the server's output into messages
 * through an LspFrameReader, and errorLoop keeps a short tail of its error output under errMu_.
 * stop closes the queue, wakes the writer and stops the link, but the link object stays until the
 * session is destroyed. For the "vue" key, outgoing messages have the TypeScript library folder
 * put in place of the placeholder before they are queued.
 */
#include "core/lsp/lsp_session.h"

#include <nlohmann/json.hpp>

#include "core/common/paths.h"
#include "core/lsp/lsp_cache.h"
#include "core/lsp/lsp_catalogue.h"
#include "core/lsp/lsp_framing.h"
#include "core/lsp/tool_environment.h"

namespace vantle {
namespace {

// Size of the stack buffer each read loop passes to one read call.
constexpr size_t kReadChunkBytes = 16384;
constexpr std::string_view kTsdkServerKey = "vue";

}  // namespace

std::string vueTsdkFolder(const std::string& rootPath, const std::string& cacheDir) {
  const std::string own = joinPath(rootPath, "node_modules/typescript/lib");
  // An empty root skips the project check, so the cache's folder is used.
  if (!rootPath.empty() && isRegularFile(joinPath(own, "typescript.js"))) return own;
  return joinPath(cacheDir, "node_modules/typescript/lib");
}

std::string fillTsdkPlaceholder(std::string message, const std::string& folder) {
  // The placeholder includes its quotes, so it is replaced by a complete JSON string token.
  // error_handler_t::replace substitutes invalid UTF-8 instead of throwing, and the false argument
  // leaves non-ASCII characters unescaped.
  if (message.find(kTsdkPlaceholder) == std::string::npos) return message;
  // As a JSON string, so a folder name with quotes or backslashes stays one value.
  return fillPlaceholder(
      std::move(message), kTsdkPlaceholder,
      nlohmann::json(folder).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

lspSession::lspSession(std::string id, std::string key, std::string root,
                       std::unique_ptr<LspServerLink> link)
    : sessionID(std::move(id)),
      serverKey(std::move(key)),
      rootPath(std::move(root)),
      link_(std::move(link)) {}

lspSession::~lspSession() {
  stop();
}

bool lspSession::send(std::string message) {
  // The folder is looked up before mu_ is taken, so the file check never holds the session lock.
  if (serverKey == kTsdkServerKey) {
    message = fillTsdkPlaceholder(std::move(message), vueTsdkFolder(rootPath, lspCacheDir()));
  }
  std::lock_guard lock(mu_);
  if (closed_ || !link_) return false;
  // The limit counts bodies but not their headers. A message that would pass 64 MiB in total is
  // refused, and the queue stays as it was.
  if (queuedBytes_ + message.size() > kMaxQueuedSendBytes) return false;
  queuedBytes_ += message.size();
  outbox_.push_back(std::move(message));
  cv_.notify_one();
  return true;
}

void lspSession::stop() {
  {
    std::lock_guard lock(mu_);
    // Later calls return here, so link_->stop runs at most once.
    if (closed_) return;
    closed_ = true;
    // Queued messages are discarded rather than written.
    outbox_.clear();
    queuedBytes_ = 0;
  }
  cv_.notify_all();
  // The link itself stays until the session is destroyed: its readers may still be inside it.
  if (link_) link_->stop();
}

// Returns false when stop closed the session, including a write that failed because stop had run.
// It returns true only for a write failure while the session is still open.
bool lspSession::writeLoop() {
  for (;;) {
    std::string message;
    {
      std::unique_lock lock(mu_);
      // The predicate covers spurious wakeups and a stop that came before the wait began.
      cv_.wait(lock, [this] { return closed_ || !outbox_.empty(); });
      if (closed_) return false;
      message = std::move(outbox_.front());
      outbox_.pop_front();
      // Counted down as soon as a message leaves the queue, so send sees room while the write is
      // still in progress.
      queuedBytes_ -= message.size();
    }
    // One writer per session, so a frame's header and body are never split by another frame.
    if (!link_->write(lspFrameHeader(message)) || !link_->write(message)) return !isClosed();
  }
}

void lspSession::readLoop(const std::function<void(std::string message)>& onMessage) {
  // One reader for the whole loop, so a message split across reads is completed by a later read.
  LspFrameReader reader;
  std::vector<std::string> messages;
  char chunk[kReadChunkBytes];
  for (;;) {
    const long n = link_->read(chunk, sizeof chunk);
    // A zero or negative count ends the loop, and any partial message in the reader ends with it.
    if (n <= 0) return;
    reader.feed(std::string_view(chunk, static_cast<size_t>(n)), messages);
    for (std::string& m : messages) onMessage(std::move(m));
    // Cleared so the moved-from strings are not delivered again with the next batch.
    messages.clear();
  }
}

void lspSession::errorLoop() {
  char chunk[kReadChunkBytes];
  for (;;) {
    const long n = link_->readErrors(chunk, sizeof chunk);
    if (n <= 0) break;
    // errMu_ is held for one chunk at a time, so stderrTail is not blocked for the loop's whole
    // life.
    std::lock_guard lock(errMu_);
    for (long i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        // A CRLF line ending loses its carriage return.
        if (!errPartial_.empty() && errPartial_.back() == '\r') errPartial_.pop_back();
        errLines_.push_back(std::move(errPartial_));
        errPartial_.clear();
        // Trimming after each push keeps at most the last 20 lines.
        if (errLines_.size() > kStderrTailLines) errLines_.pop_front();
      } else if (errPartial_.size() < kStderrTailLineBytes) {
        errPartial_ += c;
      }
    }
  }
}

void lspSession::waitExit() {
  link_->waitExit();
}

std::string lspSession::stderrTail() const {
  std::lock_guard lock(errMu_);
  std::string out;
  for (const std::string& line : errLines_) {
    // Empty lines are stored but left out of the joined tail.
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  // A last line not yet ended by a newline is included too.
  if (!errPartial_.empty()) {
    if (!out.empty()) out += '\n';
    out += errPartial_;
  }
  return out;
}

}  // namespace vantle
