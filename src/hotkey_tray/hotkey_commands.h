#pragma once
// Bodies of the hotkey commands; the dispatcher decodes their arguments and encodes
// their replies.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"
#include "shell_core/records.h"

namespace q7 {

Result<std::string> register_hotkey(fw::AppHandle& app, const std::string& hotkey);
// Where the desktop binds the key, the trigger it reports once it has bound it.
std::optional<std::string> get_current_hotkey(fw::AppHandle& app);
// Who holds the hotkey and where the user changes it, for the hotkey dialog.
OrderedJson get_hotkey_binding(fw::AppHandle& app);
bool test_hotkey(fw::AppHandle& app, const std::string& hotkey);
HotkeyConflict check_hotkey_conflicts(const std::string& hotkey);
void start_hotkey_recording(fw::AppHandle& app);
void stop_hotkey_recording(fw::AppHandle& app);
// The page that started a recording is gone (reloaded, or its web process ended):
// the recording stops as if the page had said so, and the hotkey is grabbed again.
void end_recording_of_gone_page(fw::AppHandle& app);
Result<void> show_hotkey_dialog(fw::AppHandle& app);

}  // namespace q7
