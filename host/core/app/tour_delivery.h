#pragma once

// Tours reaching this window: shown on the page at once, or queued until the page first asks for
// its initial state and handed over shortly after.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app/viewer_win_app.h"

namespace vantle {

// Between the page's first "getInitialState" and the delivery of the tours queued before it.
inline constexpr std::chrono::milliseconds kTourHandOverDelay{150};

/// Emits "startWalkthrough" {"tour"} when the page is ready; otherwise appends the tour to the
/// queue. The check and the append are one step under the application lock.
void deliverWalkthrough(ViewerWinApp& app, const nlohmann::json& tour);

/// The hand-over of queued tours (the hook deliverQueuedTours): waits kTourHandOverDelay, then
/// emits "startWalkthrough" once per tour in arrival order. Blocks the calling task meanwhile.
void deliverQueuedTours(ViewerWinApp& app, std::vector<nlohmann::json> tours);

/// Sets app.hooks.deliverQueuedTours to deliverQueuedTours.
void installTourDelivery(ViewerWinApp& app);

/// What "/deliver-local" does: stores the tour in projectPath's store, then delivers it. Returns
/// false, storing and showing nothing, when projectPath (normalized) is empty or relative: such a
/// tour would otherwise be written into the process's working folder.
bool storeAndDeliverWalkthrough(ViewerWinApp& app, const std::string& projectPath,
                                const nlohmann::json& tour);

}  // namespace vantle
