#pragma once

#include <chrono>
#include <cstdint>

namespace vantle {

/// Wall-clock time in milliseconds since the Unix epoch, as records and events carry it.
inline int64_t currentTimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vantle
