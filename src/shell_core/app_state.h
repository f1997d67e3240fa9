#pragma once
// The shell's only shared state; each field behind its own breakable lock.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/guarded.h"
#include "framework/app_handle.h"
#include "shell_core/records.h"

namespace q7 {

namespace platform {
class CheckMenuItem;  // the tray's check item (hotkey_tray)
}

struct AppState {
  Guarded<std::optional<std::string>> current_hotkey{std::optional<std::string>("Alt+Space")};
  Guarded<std::shared_ptr<platform::CheckMenuItem>> autostart_item;
  Guarded<std::unordered_map<std::string, ScheduledReminder>> reminders;
  Guarded<bool> is_recording{false};
};

// The one AppState of the process. Start-up registers it before any handler runs,
// so its absence is a state a correct start cannot reach: fatal.
AppState& app_state(fw::AppHandle& app);

}  // namespace q7
