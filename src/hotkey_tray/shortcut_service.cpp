/*
 * Gives the hotkey code one way to reach the global-shortcut service, falling back to a service
 * that refuses every key. It also supplies the handler every registration carries, which toggles
 * the popup on a press and holds its own application handle.
 */
#include "hotkey_tray/shortcut_service.h"

#include <memory>

#include "hotkey_tray/hotkey_parser.h"
#include "platform/portal_global_shortcuts.h"
#include "shell_core/app_state.h"
#include "shell_core/popup_window.h"

namespace q7 {

std::string no_global_key_text() {
  // The command line to bind is appended to the text shown to the user.
  return std::string(
             "This desktop does not let programs take a global key. To show and hide "
             "Q7 Task Manager from anywhere, bind a key in the desktop's keyboard "
             "settings to the command: ") +
         kToggleCommandLine;
}

platform::GlobalShortcuts& global_shortcuts(fw::AppHandle& app) {
  if (auto service = app.state<platform::GlobalShortcuts>()) return *service;
  // Only a shell composed without the global-shortcut extension gets here.
  app.states().manage<platform::GlobalShortcuts>(
      platform::make_unavailable_global_shortcuts(no_global_key_text()));
  return *app.state<platform::GlobalShortcuts>();
}

void on_toggle_shortcut(fw::AppHandle& app, const platform::ParsedHotkey&,
                        platform::ShortcutState state) {
  if (state == platform::ShortcutState::Pressed) toggle_popup(app, /*keys_follow=*/true);
}

platform::ShortcutHandler toggle_shortcut_handler(fw::AppHandle& app) {
  // A shared handle rather than the reference, since the handler can run long after this call.
  std::shared_ptr<fw::AppHandle> held = app.handle();
  return [held](const platform::ParsedHotkey& shortcut, platform::ShortcutState state) {
    on_toggle_shortcut(*held, shortcut, state);
  };
}

std::optional<platform::ParsedHotkey> stored_shortcut(fw::AppHandle& app) {
  std::optional<std::string> text;
  if (auto current = app_state(app).current_hotkey.lock()) text = **current;
  // No text, a text that does not parse, and a broken lock all give nothing alike.
  if (!text) return std::nullopt;
  auto parsed = parse_hotkey(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace q7
