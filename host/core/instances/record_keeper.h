#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantle {

/// How often a window looks for its own record.
inline constexpr std::chrono::milliseconds kRecordCheckInterval{2000};

/// Keeps this process's instance record in place: another window that found this one slow to
/// answer may have removed it, and without it no one could find the window again. Looks every
/// interval and writes the record again (port and folder from current()) when it is gone.
class RecordKeeper {
 public:
  struct Record {
    int port = 0;
    std::string rootPath;
  };

  RecordKeeper(std::chrono::milliseconds interval, std::function<Record()> current);
  ~RecordKeeper();
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

  /// Ends the keeping; after it returns nothing is written any more.
  void stop();

 private:
  void run();

  const std::chrono::milliseconds interval_;
  const std::function<Record()> current_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vantle
