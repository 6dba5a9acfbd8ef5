/*
 * Builds the table of every bridge action once, on the first call, with each feature adding its
 * own rows to one shared map in turn.
 */
#include "core/app/action_table.h"

namespace vantle {

const ActionTable& bridgeActionTable() {
  static const ActionTable table = [] {
    ActionTable t;
    registerAppActions(t);
    registerTimelineActions(t);
    registerTourActions(t);
    registerFileActions(t);
    registerWindowActions(t);
    registerOnboardingActions(t);
    registerLspActions(t);
    return t;
  }();
  return table;
}

}  // namespace vantle
