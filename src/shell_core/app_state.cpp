/*
 * Returns the registered AppState, handing its absence to fatal_error.
 */
#include "shell_core/app_state.h"

#include "common/fatal.h"

namespace q7 {

AppState& app_state(fw::AppHandle& app) {
  auto state = app.state<AppState>();
  if (!state) fatal_error("AppState is not registered");
  return *state;
}

}  // namespace q7
