#pragma once
// Global shortcuts through the desktop's GlobalShortcuts portal, for Wayland sessions,
// where no program can grab a key for itself. The desktop binds one shortcut,
// "toggle", to the first registration's combination; handlers run on the main thread.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/global_shortcuts.h"

namespace q7::platform {

// The environment says the session is a Wayland one (WAYLAND_DISPLAY, XDG_SESSION_TYPE).
bool is_wayland_session();

// The combination in the portal's trigger form: "CTRL+ALT+SHIFT+LOGO+" and the key's
// keysym name ("ALT+space" for Alt+Space).
std::string portal_trigger(const ParsedHotkey& shortcut);

// The session bus offers the portal's GlobalShortcuts interface (version 1 or later).
bool portal_offers_global_shortcuts(GDBusConnection* bus);

struct PortalOptions {
  // Names the desktop's entry for the shortcut: fixed, so a binding outlives a restart.
  std::string session_token = "q7_tasks";
  std::string description = "Show or hide Q7 Task Manager";
  // Where the desktop's settings for the binding are, for the hotkey dialog.
  std::string settings_place;
};

// `bus`: the session bus (a reference is kept).
std::shared_ptr<GlobalShortcuts> make_portal_global_shortcuts(GDBusConnection* bus,
                                                              PortalOptions options);

// A desktop that lets no program take a global key: every registration fails with
// `reason`, which tells the user what to do instead.
std::shared_ptr<GlobalShortcuts> make_unavailable_global_shortcuts(std::string reason);

}  // namespace q7::platform
