// Stand-ins until the hotkey and autostart backends land.
#include "hotkey_tray/extensions.h"

namespace q7 {

fw::Extension make_global_shortcut_extension() {
  return fw::Extension{.name = "global-shortcut"};
}
fw::Extension make_autostart_extension() {
  return fw::Extension{.name = "autostart"};
}

}  // namespace q7
