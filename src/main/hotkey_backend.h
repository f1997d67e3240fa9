#pragma once
// The one place that picks how the global hotkey reaches this program on the
// desktop it runs in.
#include <memory>

#include "platform/global_shortcuts.h"

namespace q7 {

// X11: a key grab. Wayland: the desktop's GlobalShortcuts portal where the session bus
// offers it; otherwise none (the user binds `--toggle` in the desktop's settings).
std::shared_ptr<platform::GlobalShortcuts> choose_global_shortcuts();

}  // namespace q7
