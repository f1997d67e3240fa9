/*
 * Converts between the page's coordinates (physical pixels, origin at the primary monitor's
 * top-left) and GDK's coordinates (logical pixels relative to the screen). A scale below 1 is
 * clamped to 1 in both directions, so zero or negative scales never divide or multiply by them.
 */
#include "framework/native_window.h"

#include <algorithm>
#include <cmath>

namespace q7::fw {

PhysicalPosition screen_point_for(PhysicalPosition desktop, const LogicalRect& primary, int scale) {
  scale = std::max(1, scale);
  auto to_logical = [scale](int physical) {
    // Flooring rather than truncating keeps monitors left of or above the primary correct: desktop
    // x -3 at scale 2 gives floor(-1.5) = -2, where truncation would give -1.
    return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
  };
  return {primary.x + to_logical(desktop.x), primary.y + to_logical(desktop.y)};
}

MonitorInfo monitor_on_desktop(std::string name, const LogicalRect& monitor,
                               const LogicalRect& primary, int scale) {
  scale = std::max(1, scale);
  MonitorInfo info;
  info.name = std::move(name);
  // For example, a monitor at logical x 1920 with the primary at 0 and scale 2 is placed at
  // physical x 3840.
  info.position = {(monitor.x - primary.x) * scale, (monitor.y - primary.y) * scale};
  info.size = {monitor.width * scale, monitor.height * scale};
  info.scale_factor = scale;
  return info;
}

}  // namespace q7::fw
