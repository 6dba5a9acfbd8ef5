/*
 * Keeps the page's preferences as a flat object of strings in one JSON file in the application
 * data folder, shared by all windows. updatePagePrefs serializes each read, change and write
 * across processes with an exclusive flock on a separate ".lock" file, then writes the whole file
 * atomically. loadPagePrefs treats a missing or unparsable file as empty and drops every entry
 * that is not a string.
 */
#include "core/common/page_prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/paths.h"

namespace vantle {
namespace {

/// Held while a window reads, changes and replaces the file; released on destruction.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // LOCK_EX blocks until every other holder has closed its descriptor; if flock fails the
    // descriptor is closed and held() reports false.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

nlohmann::json stringsOnly(const nlohmann::json& doc) {
  nlohmann::json out = nlohmann::json::object();
  if (!doc.is_object()) return out;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string()) out[key] = value;
  }
  return out;
}

}  // namespace

std::string pagePrefsFilePath() {
  return joinPath(appDataDir(), "page_prefs.json");
}

nlohmann::json loadPagePrefs() {
  const auto text = readWholeFile(pagePrefsFilePath());
  if (!text) return nlohmann::json::object();
  // Parsing without exceptions yields a discarded value for bad text, which stringsOnly turns into
  // an empty object.
  return stringsOnly(nlohmann::json::parse(*text, nullptr, false));
}

bool updatePagePrefs(const nlohmann::json& changes) {
  if (!changes.is_object()) return false;
  if (ensureDir(appDataDir())) return false;
  // The lock lives on a separate file that this code never rewrites, so all processes keep locking
  // the same file however the prefs file is replaced.
  const FileLock lock(pagePrefsFilePath() + ".lock");
  if (!lock.held()) return false;
  // Reading under the lock includes keys that other windows wrote just before, so their values are
  // kept.
  nlohmann::json prefs = loadPagePrefs();
  for (const auto& [key, value] : changes.items()) {
    if (value.is_string()) {
      prefs[key] = value;
    } else if (value.is_null()) {
      prefs.erase(key);
    }
  }
  return !writeFileAtomic(pagePrefsFilePath(),
                          prefs.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vantle
