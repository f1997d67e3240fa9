#pragma once
#include <functional>
#include <memory>

#include "framework/extension.h"
#include "platform/global_shortcuts.h"

namespace q7 {

using GlobalShortcutsFactory = std::function<std::shared_ptr<platform::GlobalShortcuts>()>;

// The global-shortcut service ("plugin:global-shortcut|*") that `make_service` builds
// at set-up (the composition picks the desktop's backend), no shortcut in advance; a
// page that starts over ends the hotkey recording it started.
fw::Extension make_global_shortcut_extension(GlobalShortcutsFactory make_service);
// The start-at-login service ("plugin:autostart|*"), launch argument "--autostarted".
fw::Extension make_autostart_extension();

}  // namespace q7
