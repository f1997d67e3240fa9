#pragma once
// The events the shell emits to the page, and the one it listens for. Every emit
// helper may be called from any thread; it answers the framework's outcome and
// the caller decides what a failure means for it.
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"
#include "shell_core/records.h"

namespace q7::events {

inline constexpr const char* kWindowRestored = "window-restored";
inline constexpr const char* kAppReady = "app-ready";
inline constexpr const char* kShowHotkeyDialog = "show-hotkey-dialog";
inline constexpr const char* kRecordingStarted = "recording-started";
inline constexpr const char* kRecordingStopped = "recording-stopped";
inline constexpr const char* kReminderFired = "reminder-fired";
inline constexpr const char* kReminderCompleted = "reminder-completed";

// Emitted by the page; the shell hides the popup window on it.
inline constexpr const char* kCloseWindow = "close-window";

// Payload null.
Result<void> emit_window_restored(fw::AppHandle& app);
Result<void> emit_app_ready(fw::AppHandle& app);
Result<void> emit_show_hotkey_dialog(fw::AppHandle& app);
Result<void> emit_recording_started(fw::AppHandle& app);
Result<void> emit_recording_stopped(fw::AppHandle& app);
// Payload: the record as it came due.
Result<void> emit_reminder_fired(fw::AppHandle& app, const ScheduledReminder& reminder);
// Payload: the reminder's id as a JSON string.
Result<void> emit_reminder_completed(fw::AppHandle& app, const std::string& reminder_id);

}  // namespace q7::events
