/*
 * Builds the tray icon and its menu and routes their events. A left click or "Open/Hide" toggles
 * the popup; the other items quit, open the store page, show the hotkey dialog, or flip the hotkey
 * and start at login. The start-at-login check item is kept in AppState when the tray is built, so
 * the page's autostart commands and the tray's own toggle can both set its mark later. Flipping
 * the hotkey here grabs or lets go of the stored hotkey without changing its stored text.
 */
#include "hotkey_tray/tray_setup.h"

#include <memory>
#include <vector>

#include "common/fatal.h"
#include "common/log.h"
#include "hotkey_tray/hotkey_commands.h"
#include "hotkey_tray/hotkey_parser.h"
#include "hotkey_tray/shortcut_service.h"
#include "hotkey_tray/tray_icon_png.h"
#include "hotkey_tray/tray_menu.h"
#include "platform/autostart.h"
#include "platform/status_notifier_tray.h"
#include "platform/url_opener.h"
#include "shell_core/app_state.h"
#include "shell_core/popup_window.h"

namespace q7 {

namespace {

// An error or a missing service counts as off.
bool autostart_enabled(fw::AppHandle& app) {
  auto service = app.state<platform::Autostart>();
  if (!service) return false;
  auto enabled = service->is_enabled();
  return enabled.ok() && *enabled;
}

platform::TrayService& tray_service(fw::AppHandle& app) {
  // Made on first use as a status-notifier tray, unless one is already stored.
  if (auto service = app.state<platform::TrayService>()) return *service;
  app.states().manage<platform::TrayService>(platform::make_status_notifier_tray());
  return *app.state<platform::TrayService>();
}

// Flips only whether the stored hotkey is grabbed and leaves its text in place; with no stored
// text, or text that does not parse, nothing happens.
void toggle_hotkey(fw::AppHandle& app) {
  std::optional<std::string> text;
  if (auto current = app_state(app).current_hotkey.lock()) text = **current;
  if (!text) return;
  auto parsed = parse_hotkey(*text);
  if (!parsed) return;
  auto& shortcuts = global_shortcuts(app);
  // The service's own answer decides the direction, not the menu item's mark.
  if (shortcuts.is_registered(*parsed)) {
    (void)shortcuts.unregister_shortcut(*parsed);
    log_line("Hotkey disabled: " + *text);
  } else {
    (void)shortcuts.register_shortcut(*parsed, toggle_shortcut_handler(app));
    log_line("Hotkey enabled: " + *text);
  }
}

void toggle_autostart(fw::AppHandle& app) {
  auto service = app.state<platform::Autostart>();
  // Read through autostart_enabled, so an error reads as off and the enable path is tried.
  bool was_on = autostart_enabled(app);
  log_line(std::string("Autostart currently enabled: ") + (was_on ? "true" : "false"));
  // Without a service, was_on is always false, so the log always says "Failed to enable
  // autostart".
  if (!service) {
    log_error_line(
        std::string(was_on ? "Failed to disable autostart: " : "Failed to enable autostart: ") +
        "the start-at-login service is not available");
    return;
  }
  if (was_on) {
    if (auto done = service->disable(); !done) {
      log_error_line("Failed to disable autostart: " + done.error());
      return;
    }
    log_line("Autostart disabled successfully");
  } else {
    if (auto done = service->enable(); !done) {
      log_error_line("Failed to enable autostart: " + done.error());
      return;
    }
    log_line("Autostart enabled successfully");
  }
  // Reached only after the change worked; the mark is set to the new state rather than left to the
  // facility's flip.
  bool now_on = !was_on;
  if (mark_autostart_item(app, now_on))
    log_line(std::string("CheckMenuItem updated to: ") + (now_on ? "true" : "false"));
}

}  // namespace

bool mark_autostart_item(fw::AppHandle& app, bool on) {
  auto state = app.state<AppState>();
  if (!state) return false;  // no shell around the extension: no tray either
  auto item = state->autostart_item.lock();
  if (!item) fatal_error("The tray's autostart item lock is broken");
  // There is no item until build_tray has stored one; before then this returns false and nothing
  // is marked.
  if (!**item) return false;
  // Only the mark changes: the item's handler does not run again.
  (void)(**item)->set_checked(on);
  return true;
}

void on_tray_icon_event(fw::AppHandle& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEvent::Kind::Click &&
      event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) {
    // The menu's "Open/Hide" is picked with the mouse inside a menu that holds the
    // keyboard itself: only the icon's click and the hotkey hold it.
    toggle_popup(app, /*keys_follow=*/true);
  }
}

void on_tray_menu_event(fw::AppHandle& app, const std::string& item_id) {
  // The ids are those given to the items in build_tray; any other id is ignored.
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "toggle") {
    // Without keys_follow; the icon event explains why.
    toggle_popup(app);
  } else if (item_id == "check_updates") {
    // With no URL opener in the state, the item does nothing.
    if (auto opener = app.state<platform::UrlOpener>()) (void)opener->open(kStorePageUrl);
  } else if (item_id == "change_hotkey") {
    log_line("Change hotkey menu item clicked");
    if (auto shown = show_hotkey_dialog(app); !shown) {
      log_error_line("Failed to show hotkey dialog: " + shown.error());
    }
  } else if (item_id == "hotkey_toggle") {
    toggle_hotkey(app);
  } else if (item_id == "autostart_toggle") {
    toggle_autostart(app);
  }
}

Result<void> build_tray(fw::AppHandle& app, const std::uint8_t* png, std::size_t png_size) {
  // Read before the items are made, so "Start at Login" starts with the entry's real state.
  bool autostart_on = autostart_enabled(app);

  using platform::CheckMenuItem;
  using platform::MenuItem;
  std::vector<std::shared_ptr<MenuItem>> items;
  items.push_back(std::make_shared<MenuItem>("toggle", "Open/Hide"));
  // Takes true in the place where "Start at Login" takes its read state, whatever the hotkey's
  // registration.
  items.push_back(std::make_shared<CheckMenuItem>("hotkey_toggle", "Enable Hotkey", true, true));
  items.push_back(std::make_shared<MenuItem>("change_hotkey", "Change Hotkey"));
  auto autostart_item =
      std::make_shared<CheckMenuItem>("autostart_toggle", "Start at Login", true, autostart_on);
  items.push_back(autostart_item);
  {
    // Stored before the menu and icon exist, so mark_autostart_item can reach the item once the
    // tray takes events; a broken lock ends the program.
    auto stored = app_state(app).autostart_item.lock();
    if (!stored) fatal_error("The tray's autostart item lock is broken");
    **stored = autostart_item;
  }
  items.push_back(std::make_shared<MenuItem>("check_updates", "Check for Updates"));
  items.push_back(std::make_shared<MenuItem>("quit", "Quit"));
  // The menu shows the items in push order: Open/Hide, Enable Hotkey, Change Hotkey, Start at
  // Login, Check for Updates, Quit.
  auto menu = std::make_shared<platform::Menu>(std::move(items));

  auto icon = platform::decode_png_rgba(png, png_size);
  if (!icon) fatal_error("Failed to load icon: " + icon.error());

  // Both handlers hold a shared handle, because the tray calls them after this function has
  // returned.
  std::shared_ptr<fw::AppHandle> held = app.handle();
  platform::TrayIconOptions options{
      .id = "main",
      .icon = std::move(*icon),
      .menu = menu,
      .tooltip = "Q7 Task Manager",
      .on_menu_event = [held](const std::string& item_id) { on_tray_menu_event(*held, item_id); },
      .on_icon_event =
          [held](const platform::TrayIconEvent& event) { on_tray_icon_event(*held, event); },
  };
  // The tray service's result is returned as is; an icon that fails to decode never gets this far.
  return tray_service(app).create_icon(std::move(options));
}

Result<void> setup_tray(fw::AppHandle& app) {
  return build_tray(app, kTrayIconPng, kTrayIconPngSize);
}

void register_default_hotkey(fw::AppHandle& app) {
  // A fixed text that parses (an Alt modifier and the named key Space). The grab's result is
  // ignored, and no hotkey text is stored here.
  auto parsed = parse_hotkey("Alt+Space");
  if (!parsed) return;
  (void)global_shortcuts(app).register_shortcut(*parsed, toggle_shortcut_handler(app));
}

}  // namespace q7
