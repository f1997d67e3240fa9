// Stand-in until the tray and hotkey land.
#include "hotkey_tray/tray_setup.h"

namespace q7 {

Result<void> setup_tray(fw::AppHandle&) {
  return success();
}
void register_default_hotkey(fw::AppHandle&) {}

}  // namespace q7
