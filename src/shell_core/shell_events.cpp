/*
 * Each helper sends one fixed event name through the app handle and returns the handle's outcome
 * unchanged; only the two reminder events carry a payload.
 */
#include "shell_core/shell_events.h"

namespace q7::events {

Result<void> emit_window_restored(fw::AppHandle& app) {
  return app.emit(kWindowRestored, nullptr);
}
Result<void> emit_app_ready(fw::AppHandle& app) {
  return app.emit(kAppReady, nullptr);
}
Result<void> emit_show_hotkey_dialog(fw::AppHandle& app) {
  return app.emit(kShowHotkeyDialog, nullptr);
}
Result<void> emit_recording_started(fw::AppHandle& app) {
  return app.emit(kRecordingStarted, nullptr);
}
Result<void> emit_recording_stopped(fw::AppHandle& app) {
  return app.emit(kRecordingStopped, nullptr);
}
// The payload is the whole reminder in to_json's camelCase object form.
Result<void> emit_reminder_fired(fw::AppHandle& app, const ScheduledReminder& reminder) {
  return app.emit(kReminderFired, to_json(reminder));
}
Result<void> emit_reminder_completed(fw::AppHandle& app, const std::string& reminder_id) {
  return app.emit(kReminderCompleted, Json(reminder_id));
}

}  // namespace q7::events
