/*
 * Carries out the hotkey commands against the shared global-shortcut service and the hotkey text
 * stored in AppState. Registering swaps the active key for a new one and grabs the old one back on
 * failure. Testing tries a key by grabbing and releasing it. Recording lets the active key go
 * through the suspension helpers and tells the page by event. The dialog is opened by a script in
 * the popup window, with a delayed event from a separate thread when that script fails. State
 * behind a lock is read or written only when the lock can be taken; a broken one just skips that
 * step.
 */
#include "hotkey_tray/hotkey_commands.h"

#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/fatal.h"
#include "common/log.h"
#include "hotkey_tray/hotkey_parser.h"
#include "hotkey_tray/hotkey_suspension.h"
#include "hotkey_tray/shortcut_service.h"
#include "shell_core/app_state.h"
#include "shell_core/shell_events.h"

namespace q7 {
namespace {

// "None" and the empty text both mean no hotkey: registering one switches the hotkey off, and
// testing one always passes.
bool is_switch_off(const std::string& hotkey) {
  return hotkey.empty() || hotkey == "None";
}

// Compared as whole, case-sensitive texts: "Ctrl+C" matches, but "ctrl+c" and "Ctrl + C" do not.
constexpr std::array<std::string_view, 16> kSystemHotkeys = {
    "Win+E",  "Win+D",  "Win+R",  "Win+L",  "Win+X",   "Alt+F4",  "Ctrl+C",   "Ctrl+V",
    "Ctrl+X", "Ctrl+A", "Ctrl+Z", "Ctrl+Y", "Alt+Tab", "Win+Tab", "Ctrl+Esc", "Ctrl+Alt+Del",
};

// Stores "true" under showHotkeyDialog and tells the page's window; the page watches both.
constexpr const char* kShowDialogScript =
    "(function () {"
    " window.localStorage.setItem('showHotkeyDialog', 'true');"
    " window.dispatchEvent(new CustomEvent('show-hotkey-dialog'));"
    " })();";

// Runs on its own thread, so the 300 ms wait never holds up the caller; the emit's result is
// dropped.
void emit_show_hotkey_dialog(std::shared_ptr<fw::AppHandle> app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  (void)events::emit_show_hotkey_dialog(*app);
}

// The detached thread holds its own share of the application handle, so the handle outlives this
// call; a thread that cannot start ends the program.
void start_dialog_fallback(std::shared_ptr<fw::AppHandle> app) {
  try {
    std::thread(emit_show_hotkey_dialog, std::move(app)).detach();
  } catch (const std::system_error&) {
    fatal_error("failed to spawn thread");
  }
}

// The flag is set before the hotkey is let go or grabbed again, and the page hears of it only
// after both; a failed emit is logged, not returned.
void set_recording(fw::AppHandle& app, bool on) {
  if (auto flag = app_state(app).is_recording.lock()) **flag = on;
  if (on) {
    suspend_active_hotkey(app);
  } else {
    restore_suspended_hotkey(app);
  }
  auto emitted = on ? events::emit_recording_started(app) : events::emit_recording_stopped(app);
  if (!emitted) {
    log_error_line(std::string("Failed to emit ") +
                   (on ? events::kRecordingStarted : events::kRecordingStopped) +
                   " event: " + emitted.error());
  }
}

}  // namespace

Result<std::string> register_hotkey(fw::AppHandle& app, const std::string& hotkey) {
  AppState& state = app_state(app);
  auto& shortcuts = global_shortcuts(app);

  // The active hotkey goes first, whatever the argument turns out to be; a failure
  // below grabs it again, so the window is never left without its hotkey.
  std::optional<ParsedHotkey> released;
  if (auto current = state.current_hotkey.lock()) {
    if (**current) {
      auto old = parse_hotkey(***current);
      // Remembered only when the release worked, so keep_previous grabs back only a key this
      // program really let go.
      if (old && shortcuts.unregister_shortcut(*old)) released = *old;
    }
  }
  // Skips a key that is held again already, so it is never registered twice.
  auto keep_previous = [&] {
    if (released && !shortcuts.is_registered(*released)) {
      (void)shortcuts.register_shortcut(*released, toggle_shortcut_handler(app));
    }
  };

  // Switching off keeps the old key released and drops any suspended one, so a recording that
  // stops later grabs nothing back.
  if (is_switch_off(hotkey)) {
    forget_suspended_hotkey(app);
    if (auto current = state.current_hotkey.lock()) **current = std::nullopt;
    return std::string("Hotkey disabled");
  }

  auto parsed = parse_hotkey(hotkey);
  if (!parsed) {
    keep_previous();
    return make_error(parsed.error());
  }

  // A key this program already holds is let go first, so the registration below starts from a free
  // key with a fresh toggle handler.
  if (shortcuts.is_registered(*parsed)) (void)shortcuts.unregister_shortcut(*parsed);

  auto registered = shortcuts.register_shortcut(*parsed, toggle_shortcut_handler(app));
  if (!registered) {
    keep_previous();
    const auto& error = registered.error();
    // The service's error text is matched for either wording of a key taken elsewhere; any other
    // failure is passed on with its text.
    if (error.find("already registered") != std::string::npos ||
        error.find("HotKey already") != std::string::npos) {
      return make_error("Hotkey " + hotkey + " is already registered by another application.");
    }
    return make_error("Failed to register hotkey: " + error);
  }

  // Success forgets a suspended key, so a recording in progress does not grab the old one back;
  // the raw argument, spaces included, becomes the stored text.
  forget_suspended_hotkey(app);
  if (auto current = state.current_hotkey.lock()) **current = hotkey;
  return "Hotkey registered: " + hotkey;
}

std::optional<std::string> get_current_hotkey(fw::AppHandle& app) {
  auto binding = global_shortcuts(app).binding();
  // A desktop that binds the key itself answers with its trigger; with an empty trigger, or any
  // other owner, the stored text answers, and nothing when its lock is broken.
  if (binding.owner == platform::ShortcutBinding::Owner::Desktop && !binding.trigger.empty()) {
    return binding.trigger;
  }
  auto current = app_state(app).current_hotkey.lock();
  if (!current) return std::nullopt;
  return **current;
}

OrderedJson get_hotkey_binding(fw::AppHandle& app) {
  using Owner = platform::ShortcutBinding::Owner;
  auto binding = global_shortcuts(app).binding();
  // An ordered object keeps the keys in the order written here; for example, owner "nobody" gives
  // owner, message, command.
  OrderedJson reply = OrderedJson::object();
  switch (binding.owner) {
    case Owner::Program:
      reply["owner"] = "program";
      break;
    case Owner::Desktop:
      reply["owner"] = "desktop";
      reply["trigger"] =
          binding.trigger.empty() ? OrderedJson(nullptr) : OrderedJson(binding.trigger);
      reply["settingsPlace"] = binding.settings_place;
      break;
    case Owner::Nobody:
      reply["owner"] = "nobody";
      reply["message"] = no_global_key_text();
      reply["command"] = kToggleCommandLine;
      break;
  }
  return reply;
}

bool test_hotkey(fw::AppHandle& app, const std::string& hotkey) {
  if (is_switch_off(hotkey)) return true;
  auto parsed = parse_hotkey(hotkey);
  if (!parsed) return false;
  auto& shortcuts = global_shortcuts(app);
  // Held by this program: free to register only when it is the active hotkey.
  if (shortcuts.is_registered(*parsed)) return stored_shortcut(app) == *parsed;
  // A trial grab with a handler that does nothing, released at once: only the grab's success
  // counts, and the release's result is not checked.
  if (!shortcuts.register_shortcut(*parsed, [](const ParsedHotkey&, platform::ShortcutState) {})) {
    return false;
  }
  (void)shortcuts.unregister_shortcut(*parsed);
  return true;
}

HotkeyConflict check_hotkey_conflicts(const std::string& hotkey) {
  for (auto system_hotkey : kSystemHotkeys) {
    if (hotkey == system_hotkey) {
      return {.has_conflict = true,
              .conflict_type = "system",
              .message = hotkey + " is a Windows system hotkey"};
    }
  }
  return {.has_conflict = false, .conflict_type = "unknown", .message = "No known conflicts"};
}

void start_hotkey_recording(fw::AppHandle& app) {
  set_recording(app, true);
}

void stop_hotkey_recording(fw::AppHandle& app) {
  set_recording(app, false);
}

void end_recording_of_gone_page(fw::AppHandle& app) {
  bool recording = false;
  if (auto flag = app_state(app).is_recording.lock()) recording = **flag;
  // A page that crashed or reloaded mid-recording never says stop; a broken flag
  // cannot tell, but a hotkey still let go does.
  if (recording || hotkey_suspended(app)) set_recording(app, false);
}

Result<void> show_hotkey_dialog(fw::AppHandle& app) {
  log_line("show_hotkey_dialog command called");
  // The dialog lives in the page of the "popup" window; without that window nothing is shown and
  // the command fails.
  auto window = app.get_window("popup");
  if (!window) {
    log_error_line("Window 'popup' not found!");
    return make_error("Window 'popup' not found!");
  }
  log_line("Window found, showing window");
  (void)window->show();
  (void)window->set_focus();

  // The script can still throw inside the page (local storage full, for one): only its
  // completion tells, and then the shell's own event stands in for it.
  auto ran = window->eval(kShowDialogScript, [handle = app.handle()](Result<void> outcome) {
    // The completion can arrive after this command has returned, so it keeps its own share of the
    // handle for the fallback.
    if (outcome) {
      log_line("Successfully executed script to show hotkey dialog");
    } else {
      log_error_line("Failed to execute script: " + outcome.error());
      start_dialog_fallback(handle);
    }
  });
  // A script that could not even start takes the same fallback, and the command then also fails
  // with the error text.
  if (ran) return success();
  std::string error = "Failed to execute script: " + ran.error();
  log_error_line(error);
  start_dialog_fallback(app.handle());
  return make_error(error);
}

}  // namespace q7
