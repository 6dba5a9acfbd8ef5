#include "core/server/listen_thread.h"

#include <atomic>
#include <memory>

namespace vantle {

std::thread listenInThread(httplib::Server& server) {
  // A loop that ends at once (its socket closed meanwhile) must not leave this waiting either.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread loop([&server, ended] {
    server.listen_after_bind();
    ended->store(true);
  });
  while (!server.is_running() && !ended->load()) std::this_thread::yield();
  return loop;
}

}  // namespace vantle
