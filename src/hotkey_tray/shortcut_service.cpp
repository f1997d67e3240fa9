#include "hotkey_tray/shortcut_service.h"

#include <memory>

#include "hotkey_tray/hotkey_parser.h"
#include "platform/x11_global_shortcuts.h"
#include "shell_core/app_state.h"
#include "shell_core/popup_window.h"

namespace q7 {

platform::GlobalShortcuts& global_shortcuts(fw::AppHandle& app) {
  if (auto service = app.state<platform::GlobalShortcuts>()) return *service;
  app.states().manage<platform::GlobalShortcuts>(platform::make_x11_global_shortcuts());
  return *app.state<platform::GlobalShortcuts>();
}

void on_toggle_shortcut(fw::AppHandle& app, const platform::ParsedHotkey&,
                        platform::ShortcutState state) {
  if (state == platform::ShortcutState::Pressed) toggle_popup(app);
}

platform::ShortcutHandler toggle_shortcut_handler(fw::AppHandle& app) {
  std::shared_ptr<fw::AppHandle> held = app.handle();
  return [held](const platform::ParsedHotkey& shortcut, platform::ShortcutState state) {
    on_toggle_shortcut(*held, shortcut, state);
  };
}

std::optional<platform::ParsedHotkey> stored_shortcut(fw::AppHandle& app) {
  std::optional<std::string> text;
  if (auto current = app_state(app).current_hotkey.lock()) text = **current;
  if (!text) return std::nullopt;
  auto parsed = parse_hotkey(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace q7
