// Bridge action of the tour history: the stored tours of a project.
#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/store/tours.h"

namespace vantle {

void registerTourActions(ActionTable& table) {
  table["listTours"] = {RunOn::Task, nullptr, [](ViewerWinApp& app, const BridgeRequest& req) {
                          const auto tours = listTours(stringField(req.params, "rootPath"));
                          app.sendCallback(req.id, true, {{"tours", tours}});
                        }};
}

}  // namespace vantle
