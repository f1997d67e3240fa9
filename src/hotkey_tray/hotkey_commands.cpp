// Stand-in bodies until the hotkey subsystem lands.
#include "hotkey_tray/hotkey_commands.h"

namespace q7 {

Result<std::string> register_hotkey(fw::AppHandle&, const std::string&) {
  return make_error("Failed to register hotkey: not available yet");
}
std::optional<std::string> get_current_hotkey(fw::AppHandle&) {
  return std::nullopt;
}
bool test_hotkey(fw::AppHandle&, const std::string&) {
  return false;
}
HotkeyConflict check_hotkey_conflicts(const std::string&) {
  return {};
}
void start_hotkey_recording(fw::AppHandle&) {}
void stop_hotkey_recording(fw::AppHandle&) {}
Result<void> show_hotkey_dialog(fw::AppHandle&) {
  return make_error("Window 'popup' not found!");
}

}  // namespace q7
