#pragma once
// The global shortcut service as the hotkey code reaches it, and the handler that
// every registration of the hotkey carries.
#include <optional>

#include "framework/app_handle.h"
#include "platform/global_shortcuts.h"

namespace q7 {

// The registered service; the X11 one is put in place when none is registered yet.
platform::GlobalShortcuts& global_shortcuts(fw::AppHandle& app);

// Toggles the popup on a press; a release does nothing.
void on_toggle_shortcut(fw::AppHandle& app, const platform::ParsedHotkey& shortcut,
                        platform::ShortcutState state);

// `on_toggle_shortcut` bound to a handle of the application taken now.
platform::ShortcutHandler toggle_shortcut_handler(fw::AppHandle& app);

// The stored hotkey as a shortcut: nothing when it is off, does not parse or its
// lock is broken.
std::optional<platform::ParsedHotkey> stored_shortcut(fw::AppHandle& app);

}  // namespace q7
