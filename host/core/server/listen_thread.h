#pragma once

#include <httplib.h>

#include <thread>

namespace vantle {

/// Runs the bound server's accept loop on a new thread and returns once the loop runs. The
/// library's stop() does nothing before then: a stop that came first would leave the loop
/// waiting for connections and the thread's join waiting without end.
std::thread listenInThread(httplib::Server& server);

}  // namespace vantle
