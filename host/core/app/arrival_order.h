#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vantle {

/// Page messages are decoded concurrently, one task each, so their order is lost on the way in.
/// Actions whose order matters (language-server traffic) get it back here: every message takes
/// a ticket on arrival, and the ordered part of each runs only after all earlier messages have
/// been decoded and their ordered parts have run.
class ArrivalOrder {
 public:
  /// The next ticket; called where messages arrive one after another.
  uint64_t take();
  /// The message with this ticket is decoded; work (empty for most actions) is its ordered
  /// part. Every ticket taken must be settled exactly once, or later ordered work waits.
  void settle(uint64_t ticket, std::function<void()> work);

 private:
  std::mutex mu_;
  uint64_t next_ = 0;  // next ticket to hand out
  uint64_t done_ = 0;  // every ticket below has been settled and its work run
  std::map<uint64_t, std::function<void()>> waiting_;  // settled out of order
  bool draining_ = false;
};

}  // namespace vantle
