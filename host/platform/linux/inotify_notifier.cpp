#include "platform/linux/inotify_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <unordered_map>

namespace vantle {
namespace {

// Links are followed: the project folder itself may be reached through one. Below it the watcher
// hands over only real directories (its walk and its creation check never follow links).
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_EXCL_UNLINK | IN_ONLYDIR;

// Room for many events per read; one event needs at most sizeof(inotify_event) + NAME_MAX + 1.
constexpr size_t kReadBufferBytes = 64 * 1024;

std::error_code lastError() {
  return {errno, std::system_category()};
}

uint32_t opsOf(uint32_t mask) {
  uint32_t ops = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= kFileOpCreate;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) ops |= kFileOpWrite;
  if (mask & IN_DELETE) ops |= kFileOpRemove;
  if (mask & IN_MOVED_FROM) ops |= kFileOpRename;
  if (mask & IN_ATTRIB) ops |= kFileOpChmod;
  return ops;
}

class InotifyNotifier final : public FileChangeNotifier {
 public:
  InotifyNotifier(int inotifyFd, int wakeFd) : fd_(inotifyFd), wake_(wakeFd) {}
  ~InotifyNotifier() override {
    ::close(fd_);
    ::close(wake_);
  }
  InotifyNotifier(const InotifyNotifier&) = delete;
  InotifyNotifier& operator=(const InotifyNotifier&) = delete;

  std::error_code addDir(const std::string& osPath) override {
    if (closed_.load()) return std::make_error_code(std::errc::bad_file_descriptor);
    const int wd = ::inotify_add_watch(fd_, osPath.c_str(), kWatchMask);
    if (wd < 0) return lastError();
    // A directory moved within the project keeps its watch; the new path replaces the old, also
    // in the watches of the folders below it, which the move took along.
    std::lock_guard lock(mu_);
    std::string& known = dirs_[wd];
    if (!known.empty() && known != osPath) {
      const std::string oldPrefix = known + "/";
      for (auto& [otherWd, path] : dirs_) {
        if (path.starts_with(oldPrefix)) path = osPath + "/" + path.substr(oldPrefix.size());
      }
    }
    known = osPath;
    return {};
  }

  NotifierBatch wait(std::optional<std::chrono::milliseconds> timeout) override {
    NotifierBatch batch;
    if (closed_.load()) {
      batch.closed = true;
      return batch;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ms = -1;
    if (timeout) ms = static_cast<int>(std::clamp<int64_t>(timeout->count(), 0, INT_MAX));
    const int ready = ::poll(fds, 2, ms);
    if (ready < 0) {
      if (errno != EINTR) {
        // poll fails only when the descriptors are unusable: nothing more can arrive.
        batch.errors.push_back(lastError());
        batch.closed = true;
      }
      return batch;
    }
    if (closed_.load() || (fds[1].revents & POLLIN)) {
      batch.closed = true;
      return batch;
    }
    if (fds[0].revents & POLLIN) readEvents(batch);
    return batch;
  }

  void close() override {
    if (closed_.exchange(true)) return;
    const uint64_t one = 1;
    // The descriptors stay open until destruction, so a wait in progress never sees a reused one.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

 private:
  void readEvents(NotifierBatch& batch) {
    alignas(inotify_event) char buf[kReadBufferBytes];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) batch.errors.push_back(lastError());
      return;
    }
    std::lock_guard lock(mu_);
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        batch.overflowed = true;
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        dirs_.erase(ev->wd);  // the directory is gone or no longer watched
        continue;
      }
      // Events of a watched directory about itself: its parent reports the same change by name.
      if (ev->len == 0 || ev->name[0] == '\0') continue;
      const auto dir = dirs_.find(ev->wd);
      if (dir == dirs_.end()) continue;
      const uint32_t ops = opsOf(ev->mask);
      if (ops == 0) continue;
      std::string path = dir->second;
      if (path.empty() || path.back() != '/') path += '/';
      path += ev->name;
      batch.events.push_back({std::move(path), ops});
    }
  }

  const int fd_;
  const int wake_;
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::unordered_map<int, std::string> dirs_;
};

}  // namespace

std::unique_ptr<FileChangeNotifier> createInotifyNotifier(std::error_code& err) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    err = lastError();
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    err = lastError();
    ::close(fd);
    return nullptr;
  }
  err.clear();
  return std::make_unique<InotifyNotifier>(fd, wake);
}

}  // namespace vantle
