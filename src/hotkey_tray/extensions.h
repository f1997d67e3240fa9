#pragma once
#include "framework/extension.h"

namespace q7 {

// The global-shortcut service ("plugin:global-shortcut|*"), no shortcut in advance;
// a page that starts over ends the hotkey recording it started.
fw::Extension make_global_shortcut_extension();
// The start-at-login service ("plugin:autostart|*"), launch argument "--autostarted".
fw::Extension make_autostart_extension();

}  // namespace q7
