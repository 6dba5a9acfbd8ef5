// Agent onboarding: where the companion is and which agent connected last.
#include "core/app/action_table.h"
#include "core/app/companion.h"
#include "core/app/viewer_win_app.h"

namespace vantle {

void registerOnboardingActions(ActionTable& table) {
  table["getMcpOnboardingInfo"] = {RunOn::Task, nullptr,
                                   [](ViewerWinApp& app, const BridgeRequest& req) {
                                     app.sendCallback(req.id, true, mcpOnboardingInfo(app.cliPath));
                                   }};
}

}  // namespace vantle
