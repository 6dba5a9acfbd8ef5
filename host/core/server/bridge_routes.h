#pragma once

#include <httplib.h>

#include <atomic>

#include "core/server/page_channel.h"

namespace vantle {

// The browser-mode bridge on the local server. Each answers 404 without an attached channel and
// 403 without its token.

/// kBridgeBootPath: the channel's boot script.
void serveBridgeBoot(const httplib::Request& req, httplib::Response& res, PageChannel* channel);
/// kBridgeSendPath: one call of a bound page function, POST only.
void serveBridgeSend(const httplib::Request& req, httplib::Response& res, PageChannel* channel);
/// kBridgeHeldPath: a held-back script by its number ("id"), GET only; the token in the header
/// as for sending.
void serveBridgeHeld(const httplib::Request& req, httplib::Response& res, PageChannel* channel);
/// kBridgeEventsPath: the host's scripts as an event stream that continues after Last-Event-ID,
/// until the channel closes or stopping is set.
void serveBridgeEvents(const httplib::Request& req, httplib::Response& res, PageChannel* channel,
                       const std::atomic<bool>& stopping);

}  // namespace vantle
