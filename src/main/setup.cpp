/*
 * Runs the once-only start-up wiring: tray, popup window (found, given its close listener,
 * hidden), default hotkey, session-bus toggle, a notice when no global key exists, the reminder
 * scheduler and a detached ready announcer. Only a tray failure is returned; a missing window or a
 * thread that cannot start ends the process through fatal_error.
 */
#include "main/setup.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/fatal.h"
#include "common/log.h"
#include "hotkey_tray/shortcut_service.h"
#include "hotkey_tray/tray_setup.h"
#include "main/app_context.h"
#include "main/toggle_service.h"
#include "platform/notifier.h"
#include "reminders/scheduler.h"
#include "shell_core/popup_window.h"
#include "shell_core/shell_events.h"

namespace q7 {

void emit_app_ready(std::shared_ptr<fw::AppHandle> app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto emitted = events::emit_app_ready(*app);
  if (emitted) {
    log_line("[app-ready] Event emitted - frontend can now restore reminders");
  } else {
    log_error_line("[app-ready] Failed to emit event: " + emitted.error());
  }
}

namespace {

// Said once, at start: where the desktop takes no global key, the hotkey cannot work
// until the user binds the toggle command.
void tell_when_no_global_key(fw::AppHandle& app) {
  // Program and Desktop owners need no notice; only Nobody goes on to the log and the
  // notification.
  if (global_shortcuts(app).binding().owner != platform::ShortcutBinding::Owner::Nobody) return;
  log_line("[hotkey] " + no_global_key_text());
  auto notifier = app.state<platform::Notifier>();
  // Without a registered Notifier the notice stays in the log only.
  if (!notifier) return;
  if (auto shown = notifier->show("Q7 Task Manager: no global hotkey", no_global_key_text());
      !shown) {
    log_error_line("[hotkey] the notification could not be shown: " + shown.error());
  }
}

}  // namespace

Result<void> setup_app(fw::AppHandle& app) {
  // Autostart query, menu items, menu and tray icon.
  if (auto tray = setup_tray(app); !tray) return tray;

  auto window = get_popup_window(app);
  if (!window) fatal_error("Window 'popup' not found during set-up");
  listen_close_window(app, window);
  // Created hidden; the page shows it once it has placed it.
  (void)window->hide();

  register_default_hotkey(app);
  offer_toggle_on_session_bus(app, kAppIdentifier);
  tell_when_no_global_key(app);

  if (auto scheduler = start_reminder_scheduler(app.handle()); !scheduler) {
    const std::string& reason = scheduler.error();
    // The prefix is added only when missing: "no memory" becomes "failed to spawn thread: no
    // memory", while a reason already starting with it is kept as is.
    fatal_error(reason.starts_with("failed to spawn thread") ? reason
                                                             : "failed to spawn thread: " + reason);
  }

  try {
    // Detached, so set-up returns without waiting out the 500 ms sleep; std::thread reports a
    // failed start by throwing std::system_error.
    std::thread(emit_app_ready, app.handle()).detach();
  } catch (const std::system_error& error) {
    fatal_error(std::string("failed to spawn thread: ") + error.what());
  }

  for (std::string_view line : kStartupBanner) log_line(line);
  return success();
}

}  // namespace q7
