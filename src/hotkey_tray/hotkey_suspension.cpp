/*
 * Keeps the single hotkey let go for a recording in a record that is created on first use in the
 * application's state. Suspending twice keeps the first key, and restoring empties the record
 * before it grabs.
 */
#include "hotkey_tray/hotkey_suspension.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/log.h"
#include "hotkey_tray/shortcut_service.h"

namespace q7 {
namespace {

// Used on the main thread only, like every hotkey command.
struct SuspendedHotkey {
  std::optional<platform::ParsedHotkey> shortcut;
};

SuspendedHotkey& suspended(fw::AppHandle& app) {
  // Created on first use, so each call works even before anything was suspended.
  if (auto held = app.state<SuspendedHotkey>()) return *held;
  app.states().manage<SuspendedHotkey>(std::make_shared<SuspendedHotkey>());
  return *app.state<SuspendedHotkey>();
}

}  // namespace

void suspend_active_hotkey(fw::AppHandle& app) {
  auto& held = suspended(app);
  // One is held already: a second start of recording keeps it.
  if (held.shortcut) return;
  auto parsed = stored_shortcut(app);
  if (!parsed) return;
  auto& shortcuts = global_shortcuts(app);
  if (!shortcuts.is_registered(*parsed)) return;  // switched off from the tray: stays off
  // Remembered only when the release worked, so restore never grabs a key that was never let go.
  if (shortcuts.unregister_shortcut(*parsed)) held.shortcut = *parsed;
}

void restore_suspended_hotkey(fw::AppHandle& app) {
  // Emptied first, so a failed grab is only logged and never tried again later.
  auto shortcut = std::exchange(suspended(app).shortcut, std::nullopt);
  if (!shortcut) return;
  auto& shortcuts = global_shortcuts(app);
  // A key already held again needs no second grab.
  if (shortcuts.is_registered(*shortcut)) return;
  if (auto grabbed = shortcuts.register_shortcut(*shortcut, toggle_shortcut_handler(app));
      !grabbed) {
    log_error_line("Failed to restore the hotkey after recording: " + grabbed.error());
  }
}

void forget_suspended_hotkey(fw::AppHandle& app) {
  suspended(app).shortcut = std::nullopt;
}

bool hotkey_suspended(fw::AppHandle& app) {
  return suspended(app).shortcut.has_value();
}

}  // namespace q7
