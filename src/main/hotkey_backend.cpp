#include "main/hotkey_backend.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/log.h"
#include "hotkey_tray/shortcut_service.h"
#include "platform/portal_global_shortcuts.h"
#include "platform/x11_global_shortcuts.h"

namespace q7 {
namespace {

// Where the desktop's own settings for global shortcuts are, by its name.
std::string desktop_settings_place() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view name = desktop != nullptr ? desktop : "";
  if (name.find("KDE") != std::string_view::npos) return "System Settings → Shortcuts";
  if (name.find("GNOME") != std::string_view::npos) {
    return "Settings → Keyboard → Keyboard Shortcuts";
  }
  return "the desktop's keyboard settings";
}

}  // namespace

std::shared_ptr<platform::GlobalShortcuts> choose_global_shortcuts() {
  // The window itself stays on X11 (Xwayland) everywhere: only X11 lets it place itself.
  if (!platform::is_wayland_session()) return platform::make_x11_global_shortcuts();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    log_error_line(std::string("[hotkey] no session bus: ") + error->message);
    g_error_free(error);
    return platform::make_unavailable_global_shortcuts(no_global_key_text());
  }
  std::shared_ptr<platform::GlobalShortcuts> chosen;
  if (platform::portal_offers_global_shortcuts(bus)) {
    log_line("[hotkey] global shortcuts through the desktop's portal");
    chosen = platform::make_portal_global_shortcuts(
        bus, platform::PortalOptions{.settings_place = desktop_settings_place()});
  } else {
    log_line("[hotkey] the desktop offers no global shortcuts; the toggle command stands in");
    chosen = platform::make_unavailable_global_shortcuts(no_global_key_text());
  }
  g_object_unref(bus);
  return chosen;
}

}  // namespace q7
