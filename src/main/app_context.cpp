#include "main/app_context.h"

#include <array>
#include <cstdlib>

namespace q7 {
namespace {

fw::WindowConfig popup_window() {
  fw::WindowConfig w;
  w.label = "popup";
  w.create = true;
  w.url = "index.html";
  w.title = "Q7-Tasks";
  w.width = 520;
  w.height = 740;
  w.min_width = 460;
  w.min_height = 420;
  w.max_width = 1600;
  w.max_height = 1200;
  w.center = false;  // the page places the window itself
  w.resizable = true;
  w.maximizable = false;
  w.minimizable = true;
  w.closable = true;
  w.visible = false;  // the page shows it once loaded
  w.decorations = false;
  w.skip_taskbar = true;
  w.focus = true;
  w.focusable = true;
  w.always_on_top = false;
  w.always_on_bottom = false;
  w.fullscreen = false;
  w.maximized = false;
  w.transparent = false;
  w.content_protected = false;
  w.visible_on_all_workspaces = false;
  w.shadow = true;
  w.drag_drop_enabled = true;
  return w;
}

std::set<std::string> popup_grants() {
  static constexpr const char* kWindow[] = {
      "available_monitors", "center",    "close",        "hide",
      "is_always_on_top",   "minimize",  "outer_size",   "primary_monitor",
      "set_always_on_top",  "set_focus", "set_position", "show",
      "start_dragging"};
  static constexpr const char* kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
  static constexpr const char* kAutostart[] = {"disable", "enable", "is_enabled"};
  static constexpr const char* kNotification[] = {"batch",
                                                  "cancel",
                                                  "check_permissions",
                                                  "create_channel",
                                                  "delete_channel",
                                                  "get_active",
                                                  "get_pending",
                                                  "is_permission_granted",
                                                  "list_channels",
                                                  "notify",
                                                  "permission_state",
                                                  "register_action_types",
                                                  "register_listener",
                                                  "remove_active",
                                                  "request_permission",
                                                  "show"};
  std::set<std::string> grants;
  for (const char* c : kWindow) grants.insert(std::string("plugin:window|") + c);
  for (const char* c : kEvent) grants.insert(std::string("plugin:event|") + c);
  for (const char* c : kAutostart) grants.insert(std::string("plugin:autostart|") + c);
  for (const char* c : kNotification) grants.insert(std::string("plugin:notification|") + c);
  grants.insert("plugin:shell|open");
  grants.insert("plugin:opener|open_url");
  return grants;
}

// The default window icon, 16 x 16 RGBA: a rounded indigo tile with a white tick.
fw::Icon default_icon() {
  constexpr int kSize = 16;
  fw::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  // Tick: two strokes, (4,8)-(7,11) and (7,11)-(12,5).
  auto on_tick = [](int x, int y) {
    auto near_segment = [&](int x0, int y0, int x1, int y1) {
      const int dx = x1 - x0, dy = y1 - y0;
      const int len2 = dx * dx + dy * dy;
      int t = ((x - x0) * dx + (y - y0) * dy) * 100 / len2;
      t = t < 0 ? 0 : (t > 100 ? 100 : t);
      const int px = x0 * 100 + t * dx, py = y0 * 100 + t * dy;
      const int ex = x * 100 - px, ey = y * 100 - py;
      return ex * ex + ey * ey <= 90 * 90;
    };
    return near_segment(4, 8, 7, 11) || near_segment(7, 11, 12, 5);
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int cx = x < 3 ? 3 - x : (x > 12 ? x - 12 : 0);
      const int cy = y < 3 ? 3 - y : (y > 12 ? y - 12 : 0);
      const bool inside = cx * cx + cy * cy <= 9;
      std::uint8_t* p = &icon.rgba[(y * kSize + x) * 4];
      if (!inside) continue;
      if (on_tick(x, y)) {
        p[0] = 0xff, p[1] = 0xff, p[2] = 0xff;
      } else {
        p[0] = 0x4f, p[1] = 0x46, p[2] = 0xe5;
      }
      p[3] = 0xff;
    }
  }
  return icon;
}

}  // namespace

fw::AppContext build_app_context() {
  fw::AppContext context;
  context.identity = {
      .product_name = "Q7 Task Manager",
      .version = "2.5.0",
      .identifier = kAppIdentifier,
      .package_name = "nv-task-manager",
      .authors = "Q7 Team",
      .description = "Norrivane Task Manager",
  };
  context.windows.push_back(popup_window());
  context.grants.emplace("popup", popup_grants());
  context.scopes.shell_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  context.scopes.opener_urls = {"mailto:*", "tel:*", "http://*", "https://*"};
  context.default_icon = default_icon();
  context.assets = &assets::embedded_assets;
  context.global_bridge = true;
  context.content_security_policy = std::nullopt;
  return context;
}

}  // namespace q7
