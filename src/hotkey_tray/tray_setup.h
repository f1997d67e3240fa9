#pragma once
// The hotkey and tray steps of the set-up step, in their places there.
#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// Asks whether start-at-login is on, builds the six menu items (storing the
// "Start with Windows" item in AppState), the menu and the tray icon. A build
// failure is returned; an undecodable icon is fatal ("Failed to load icon").
Result<void> setup_tray(fw::AppHandle& app);

// Registers "Alt+Space" with the popup toggle; every failure is ignored.
void register_default_hotkey(fw::AppHandle& app);

}  // namespace q7
