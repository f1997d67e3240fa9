#pragma once
// The hotkey and tray steps of the set-up step, in their places there.
#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// Asks whether start-at-login is on, builds the six menu items (storing the
// "Start at Login" item in AppState), the menu and the tray icon. A build
// failure is returned; an undecodable icon is fatal ("Failed to load icon").
Result<void> setup_tray(fw::AppHandle& app);

// Sets the "Start at Login" mark to the entry's new state, whoever changed the
// entry (the menu or the page); returns whether there was an item to mark.
bool mark_autostart_item(fw::AppHandle& app, bool on);

// Registers "Alt+Space" with the popup toggle; every failure is ignored.
void register_default_hotkey(fw::AppHandle& app);

}  // namespace q7
