#pragma once
// The global shortcut service as the hotkey code reaches it, and the handler that
// every registration of the hotkey carries.
#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "platform/global_shortcuts.h"

namespace q7 {

// What a desktop shortcut runs where no program may take a global key.
inline constexpr const char* kToggleCommandLine = "nv-task-manager --toggle";

// Shown once at start and in the hotkey dialog where the desktop takes no key.
std::string no_global_key_text();

// The registered service; one that refuses every key when none is registered.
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
