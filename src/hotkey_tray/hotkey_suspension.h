#pragma once
// While the page records a new hotkey, the active one is let go, so that pressing
// it reaches the page instead of toggling the window; it is grabbed again when the
// recording stops, unless a new hotkey has been registered meanwhile.
#include "framework/app_handle.h"

namespace q7 {

// Lets go of the active hotkey if this program holds it now.
void suspend_active_hotkey(fw::AppHandle& app);
// Grabs the hotkey let go by `suspend_active_hotkey` again.
void restore_suspended_hotkey(fw::AppHandle& app);
// A new hotkey (or none) took its place: nothing is grabbed again later.
void forget_suspended_hotkey(fw::AppHandle& app);
// Whether a hotkey let go by `suspend_active_hotkey` waits to be grabbed again.
bool hotkey_suspended(fw::AppHandle& app);

}  // namespace q7
