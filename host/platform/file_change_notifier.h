#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vantle {

/// Operation flags of one change notification.
enum FileOp : uint32_t {
  kFileOpCreate = 1u << 0,  // created, or moved in
  kFileOpWrite = 1u << 1,
  kFileOpRemove = 1u << 2,
  kFileOpRename = 1u << 3,  // moved away
  kFileOpChmod = 1u << 4,   // attributes changed
};

/// A change to an entry directly inside a watched directory.
struct FileChangeEvent {
  std::string path;  // the platform's path of the entry
  uint32_t ops = 0;  // FileOp flags
};

/// What one wait produced.
struct NotifierBatch {
  std::vector<FileChangeEvent> events;
  std::vector<std::error_code> errors;
  /// The service dropped events (its queue overflowed): changes went unreported.
  bool overflowed = false;
  /// The subscription is closed; no further waits produce anything.
  bool closed = false;
};

/// A per-directory file-change notification subscription: each added directory reports changes
/// to its own entries, not below them.
class FileChangeNotifier {
 public:
  virtual ~FileChangeNotifier() = default;
  /// Starts reporting changes inside one directory. Safe to call while another task waits.
  virtual std::error_code addDir(const std::string& osPath) = 0;
  /// Waits until events or errors arrive, the timeout passes (nothing: wait without limit) or the
  /// subscription is closed. Called by one task at a time.
  virtual NotifierBatch wait(std::optional<std::chrono::milliseconds> timeout) = 0;
  /// Closes the subscription; a wait in progress returns with `closed`. Idempotent; any task.
  virtual void close() = 0;
};

/// Creates a subscription, or nothing with the reason in err.
using NotifierFactory = std::function<std::unique_ptr<FileChangeNotifier>(std::error_code& err)>;

}  // namespace vantle
