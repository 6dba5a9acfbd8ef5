#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/tcp_stream.h"

namespace vantle {

/// Connects to "host:port" (a numeric address or a name; IPv6 addresses in brackets) within
/// the time-out; nothing when no address of the host accepts in time.
std::unique_ptr<TcpStream> connectTcp(const std::string& address,
                                      std::chrono::milliseconds timeout);

}  // namespace vantle
