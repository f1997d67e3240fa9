#pragma once
// The window operations the page reaches through "plugin:window|*", beyond what the
// shell itself needs (app_handle.h). Positions and sizes in physical pixels;
// positions relative to the desktop, whose origin is the primary monitor's top-left.
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"

namespace q7::fw {

struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
};
struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

class NativeWindow : public Window {
 public:
  // The page's own show and focus at a page load. They leave the window as it is
  // when anything changed its visibility since the load began (a hotkey or tray
  // press landing while the page loads), and for a load the framework started by
  // itself (the reload after the web process ended): the user's say stands.
  virtual Result<void> show_for_page_load() = 0;
  virtual Result<void> set_focus_for_page_load() = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> close() = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<std::optional<MonitorInfo>> primary_monitor() = 0;
  virtual Result<std::vector<MonitorInfo>> available_monitors() = 0;
  virtual Result<bool> is_always_on_top() = 0;
  virtual Result<void> set_always_on_top(bool on_top) = 0;
};

}  // namespace q7::fw

namespace q7::fw {

// GDK speaks logical pixels relative to the X screen's top-left corner; the page
// speaks physical pixels relative to the primary monitor's top-left corner.
struct LogicalRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The screen point (logical) for a desktop position (physical).
PhysicalPosition screen_point_for(PhysicalPosition desktop, const LogicalRect& primary, int scale);
// A monitor as the page sees it.
MonitorInfo monitor_on_desktop(std::string name, const LogicalRect& monitor,
                               const LogicalRect& primary, int scale);

}  // namespace q7::fw
