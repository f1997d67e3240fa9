#pragma once
// Included by one file of each test binary.
#include "framework/app_handle.h"

namespace q7 {

// Stand-in for the popup window's toggle until the shell's own is linked in; the
// real one replaces it (this definition is weak).
[[gnu::weak]] void toggle_popup(fw::AppHandle& app) {
  auto window = app.get_window("popup");
  if (!window) return;
  auto visible = window->is_visible();
  if (visible.ok() && *visible) {
    (void)window->hide();
    return;
  }
  (void)window->show();
  (void)window->set_focus();
  (void)app.emit("window-restored", nullptr);
}

}  // namespace q7
