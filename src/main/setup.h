#pragma once
// The set-up step: run once on the main thread when the event loop is ready and the
// hidden `popup` window exists. Wires tray, close listener, default hotkey,
// reminder scheduler and the app-ready announcement, then prints the banner.
#include <array>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// An error is the framework's "Failed to setup app: " report; a missing window or a
// thread that cannot start ends the process at once.
Result<void> setup_app(fw::AppHandle& app);

// Body of the app-ready thread: sleeps 500 ms, emits "app-ready" (payload null) and
// logs the outcome. Holds its own handle until it returns.
void emit_app_ready(std::shared_ptr<fw::AppHandle> app);

inline constexpr std::array<std::string_view, 6> kStartupBanner = {
    "Q7 Task Manager started!",        "- Press Alt+Space to open/close",
    "- Click tray icon to open/close", "- Press ESC to hide window",
    "- Drag header to move window",    "- Reminder notifications enabled",
};

}  // namespace q7
