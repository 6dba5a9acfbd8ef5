/*
 * Hands tours to this window's page. deliverWalkthrough emits "startWalkthrough" when the page is
 * ready and otherwise appends the tour to app.pendingWalkthroughs. installTourDelivery hooks
 * deliverQueuedTours into the app so a queue is emitted after a short pause.
 * storeAndDeliverWalkthrough saves the tour in the project store before delivering it.
 */
#include "core/app/tour_delivery.h"

#include <mutex>
#include <thread>

#include "core/common/paths.h"
#include "core/store/tours.h"
#include "core/store/viewer_store.h"

namespace vantle {
namespace {

void emitTour(ViewerWinApp& app, const nlohmann::json& tour) {
  app.emitEvent("startWalkthrough", {{"tour", tour}});
}

}  // namespace

void deliverWalkthrough(ViewerWinApp& app, const nlohmann::json& tour) {
  {
    std::unique_lock lock(app.mu);
    if (!app.isWebReady) {
      app.pendingWalkthroughs.push_back(tour);
      return;
    }
  }
  // Emitted after the block ends, so emitEvent runs without holding app.mu.
  emitTour(app, tour);
}

void deliverQueuedTours(ViewerWinApp& app, std::vector<nlohmann::json> tours) {
  if (tours.empty()) return;
  std::this_thread::sleep_for(kTourHandOverDelay);
  for (const nlohmann::json& tour : tours) emitTour(app, tour);
}

void installTourDelivery(ViewerWinApp& app) {
  app.hooks.deliverQueuedTours = [&app](std::vector<nlohmann::json> tours) {
    deliverQueuedTours(app, std::move(tours));
  };
}

bool storeAndDeliverWalkthrough(ViewerWinApp& app, const std::string& projectPath,
                                const nlohmann::json& tour) {
  const std::string root = normPath(projectPath);
  if (!isProjectRoot(root)) return false;
  saveTourFile(root, tour);  // a tour that cannot be saved is still shown
  deliverWalkthrough(app, tour);
  return true;
}

}  // namespace vantle
