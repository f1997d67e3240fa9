/*
 * Builds the two extensions the shell composes. The global-shortcut one stores, at set-up, the
 * service its factory makes. The autostart one stores a start-at-login service and answers the
 * page's enable, disable and is_enabled commands through it. Each command looks the service up in
 * the application's state on every call, so a command that comes before set-up answers with an
 * error instead of failing.
 */
#include "hotkey_tray/extensions.h"

#include <memory>

#include "hotkey_tray/hotkey_commands.h"
#include "hotkey_tray/tray_setup.h"
#include "platform/autostart.h"
#include "platform/keyboard_hold.h"
#include "platform/xdg_autostart.h"

namespace q7 {
namespace {

// Runs `body` on the stored start-at-login service; without one, the error reply takes the place
// of the body's.
Result<Json> with_autostart(fw::AppHandle& app, Result<Json> (*body)(platform::Autostart&)) {
  auto service = app.state<platform::Autostart>();
  if (!service) return make_error("The start-at-login service is not available");
  return body(*service);
}

// Success carries no value, so the page receives JSON null; a failure keeps its text.
Result<Json> to_reply(Result<void> done) {
  if (!done) return make_error(done.error());
  return Json(nullptr);
}

}  // namespace

fw::Extension make_global_shortcut_extension(GlobalShortcutsFactory make_service) {
  fw::Extension extension{.name = "global-shortcut"};
  extension.setup = [make_service = std::move(make_service)](fw::AppHandle& app) -> Result<void> {
    // The factory runs at set-up, not when the extension is made, so no service exists before
    // then.
    auto shortcuts = make_service();
    // The X11 grab can also hold the keyboard after a call (the portal can't).
    if (auto hold = std::dynamic_pointer_cast<platform::KeyboardHold>(shortcuts))
      app.states().manage<platform::KeyboardHold>(hold);
    // Stored last under GlobalShortcuts; the same object may also sit under KeyboardHold, which
    // shares its ownership.
    app.states().manage<platform::GlobalShortcuts>(std::move(shortcuts));
    return success();
  };
  extension.on_page_reset = end_recording_of_gone_page;
  return extension;
}

fw::Extension make_autostart_extension() {
  fw::Extension extension{.name = "autostart"};
  // The tray's mark follows every change of the entry, the page's too.
  extension.commands["enable"] = [](const Json&, fw::AppHandle& app) {
    auto reply = with_autostart(app, [](platform::Autostart& a) { return to_reply(a.enable()); });
    // Only a successful change moves the tray's mark; a failed one leaves it as it was.
    if (reply) mark_autostart_item(app, true);
    return reply;
  };
  extension.commands["disable"] = [](const Json&, fw::AppHandle& app) {
    auto reply = with_autostart(app, [](platform::Autostart& a) { return to_reply(a.disable()); });
    if (reply) mark_autostart_item(app, false);
    return reply;
  };
  extension.commands["is_enabled"] = [](const Json&, fw::AppHandle& app) {
    return with_autostart(app, [](platform::Autostart& a) -> Result<Json> {
      auto enabled = a.is_enabled();
      if (!enabled) return make_error(enabled.error());
      return Json(*enabled);
    });
  };
  extension.setup = [](fw::AppHandle& app) -> Result<void> {
    // The entry starts this same executable with the single argument "--autostarted".
    app.states().manage<platform::Autostart>(std::make_shared<platform::XdgAutostart>(
        platform::current_executable(), std::vector<std::string>{"--autostarted"}));
    return success();
  };
  return extension;
}

}  // namespace q7
