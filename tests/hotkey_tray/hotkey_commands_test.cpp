/*
 * Tests the hotkey commands against fake shortcut and app objects. register_hotkey parses the
 * text, grabs the new hotkey with the toggle handler, releases the old one and stores the text as
 * sent. "None" or an empty text switches the hotkey off. Recording releases the active hotkey
 * between start and stop, and the stop brings back whatever should be active then.
 * show_hotkey_dialog shows the popup and runs a script in it, falling back to a shell event.
 * Shared state (the stored hotkey text and the recording flag) sits behind locks that a test can
 * mark broken.
 */
#include "hotkey_tray/hotkey_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/hotkey_tray_fakes.h"
#include "hotkey_tray/shortcut_service.h"

namespace q7 {

namespace {

using platform::ShortcutState;
using testing::hotkey;

// Only unknown-key errors carry this list; an unknown modifier is reported without it.
const std::string kKeyError = ". Supported keys: A-Z, 0-9, F1-F12, Space, Tab, Esc, Enter";

// The fixture provides the fake app, shortcuts and shared state. SetUp clears the log so that only
// each test's own actions are recorded.
class HotkeyCommands : public ::testing::Test, public testing::HotkeyTrayFixture {
 protected:
  // As after set-up: Alt+Space registered with the toggle.
  void SetUp() override {
    ASSERT_TRUE(shortcuts->register_shortcut(hotkey("Alt+Space"), toggle_shortcut_handler(*app)));
    shortcuts->log.clear();
  }
  // Reads the stored hotkey text through its lock.
  std::optional<std::string> stored() { return **state->current_hotkey.lock(); }
};

TEST_F(HotkeyCommands, ReRegisteringTheActiveHotkey) {
  // All three spellings parse to the same hotkey. Each one is released and grabbed again, and the
  // stored text and the reply keep the spelling as sent.
  for (std::string text : {"Alt+Space", "alt+space", " Alt + Space "}) {
    auto reply = register_hotkey(*app, text);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "Hotkey registered: " + text);
    EXPECT_EQ(stored(), text);
    EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
  }
  EXPECT_EQ(shortcuts->log.front(), "unregister Alt+Space");
}

TEST_F(HotkeyCommands, NewHotkeyReplacesTheOldAndKeepsTheTextAsSent) {
  // The surrounding spaces survive in the reply and in the stored text. The grab itself uses the
  // parsed hotkey, which the fake logs in its own key naming.
  auto reply = register_hotkey(*app, " Ctrl + K ");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, "Hotkey registered:  Ctrl + K ");
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Ctrl+K")});
  EXPECT_EQ(get_current_hotkey(*app), " Ctrl + K ");
  EXPECT_EQ(shortcuts->log,
            (std::vector<std::string>{"unregister Alt+Space", "register Control+KeyK"}));

  // The new registration carries the toggle.
  shortcuts->fire(hotkey("Ctrl+K"), ShortcutState::Pressed);
  EXPECT_TRUE(app->window->visible);
}

TEST_F(HotkeyCommands, SwitchingOff) {
  // Only "None" with that exact case, or the empty text, switches off. Switching off when already
  // off succeeds the same way.
  for (std::string text : {"None", "", "None"}) {
    auto reply = register_hotkey(*app, text);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, "Hotkey disabled");
    EXPECT_EQ(get_current_hotkey(*app), std::nullopt);
    EXPECT_TRUE(shortcuts->registered().empty());
  }
}

struct FailedRegistration {
  std::string text;
  std::string error;
};

// A failure leaves the previous hotkey grabbed, with its toggle, and its text stored.
TEST_F(HotkeyCommands, FailuresKeepTheActiveHotkey) {
  // A blank text is trimmed to an empty key name, and lower-case "none" is parsed as a key. An
  // unknown modifier is reported before the key is looked at. A hotkey the fake marks as held
  // elsewhere gives the conflict wording.
  const std::vector<FailedRegistration> cases = {
      {"Ctrl+Foo", "Unknown key: Foo" + kKeyError},
      {" ", "Unknown key: " + kKeyError},
      {"none", "Unknown key: none" + kKeyError},
      {"Foo+K", "Unknown modifier: Foo"},
      {"Ctrl+Alt+T", "Hotkey Ctrl+Alt+T is already registered by another application."},
  };
  shortcuts->held_elsewhere[hotkey("Ctrl+Alt+T")] = true;
  for (const auto& c : cases) {
    auto reply = register_hotkey(*app, c.text);
    ASSERT_FALSE(reply.ok()) << c.text;
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")}) << c.text;
    EXPECT_EQ(get_current_hotkey(*app), "Alt+Space");
  }
  shortcuts->fire(hotkey("Alt+Space"), ShortcutState::Pressed);
  EXPECT_TRUE(app->window->visible);
}

// By these cases, "already registered" or "already taken" in lower case gives the conflict message
// naming the hotkey. Any other text, including the same words in capitals, is wrapped after
// "Failed to register hotkey: ".
TEST_F(HotkeyCommands, ServiceErrorTexts) {
  struct Case {
    std::string service_error;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"key is already registered", "Hotkey Ctrl+K is already registered by another application."},
      {"HotKey already taken", "Hotkey Ctrl+K is already registered by another application."},
      {"Hotkey already registered", "Hotkey Ctrl+K is already registered by another application."},
      {"hotkey ALREADY REGISTERED", "Failed to register hotkey: hotkey ALREADY REGISTERED"},
      {"no keyboard", "Failed to register hotkey: no keyboard"},
  };
  for (const auto& c : cases) {
    shortcuts->failure = c.service_error;
    auto reply = register_hotkey(*app, "Ctrl+K");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(get_current_hotkey(*app), "Alt+Space");
  }
}

TEST_F(HotkeyCommands, BrokenLockOfTheStoredHotkey) {
  // With the stored text unreadable, get_current_hotkey gives nullopt.
  state->current_hotkey.mark_broken();
  EXPECT_EQ(get_current_hotkey(*app), std::nullopt);

  auto reply = register_hotkey(*app, "Ctrl+K");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "Hotkey registered: Ctrl+K");
  // Nothing could be read, so the old hotkey stays registered beside the new one.
  EXPECT_EQ(shortcuts->registered(), (std::vector{hotkey("Alt+Space"), hotkey("Ctrl+K")}));

  auto off = register_hotkey(*app, "None");
  // Switching off still reports success on a broken lock.
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(*off, "Hotkey disabled");
}

TEST_F(HotkeyCommands, TestHotkey) {
  // Both the held-elsewhere hotkey and a second registration of this program's own count as taken.
  shortcuts->held_elsewhere[hotkey("Ctrl+Alt+T")] = true;
  // A second registration of this program that is not the active hotkey.
  ASSERT_TRUE(shortcuts->register_shortcut(hotkey("Ctrl+J"), nullptr));
  // Empty, "None" and a free hotkey pass, and the active hotkey passes in any spelling. Alt+Home
  // fails, as Home is not among the supported keys, and lower-case "none" and a bad modifier fail
  // to parse.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},          {"None", true},        {"Ctrl+K", true},
      {"Alt+Space", true}, {"alt + space", true}, {"Ctrl+J", false},
      {"Alt+Home", false}, {"none", false},       {"Ctrl+Alt+T", false},
      {"Foo+K", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(test_hotkey(*app, text), expected) << text;
    // Nothing is kept, and the active hotkey is untouched.
    EXPECT_EQ(shortcuts->registered(), (std::vector{hotkey("Alt+Space"), hotkey("Ctrl+J")}))
        << text;
  }
  EXPECT_EQ(get_current_hotkey(*app), "Alt+Space");
}

TEST(CheckHotkeyConflicts, ComparesTheTextByteForByte) {
  // The text must equal a list entry exactly. Changes in case, spaces or key name, as in the
  // second loop, are not flagged.
  for (std::string system :
       {"Win+E", "Win+D", "Win+R", "Win+L", "Win+X", "Alt+F4", "Ctrl+C", "Ctrl+V", "Ctrl+X",
        "Ctrl+A", "Ctrl+Z", "Ctrl+Y", "Alt+Tab", "Win+Tab", "Ctrl+Esc", "Ctrl+Alt+Del"}) {
    auto conflict = check_hotkey_conflicts(system);
    EXPECT_TRUE(conflict.has_conflict) << system;
    EXPECT_EQ(conflict.conflict_type, "system");
    EXPECT_EQ(conflict.message, system + " is a Windows system hotkey");
  }
  for (std::string free : {"win+e", "Ctrl+Alt+Delete", "Win + E", " Win+E", "Alt+Space", ""}) {
    auto conflict = check_hotkey_conflicts(free);
    EXPECT_FALSE(conflict.has_conflict) << free;
    EXPECT_EQ(conflict.conflict_type, "unknown");
    EXPECT_EQ(conflict.message, "No known conflicts");
  }
}

TEST_F(HotkeyCommands, Recording) {
  // A second start is not ignored: it sets the flag again and emits a second event.
  start_hotkey_recording(*app);
  start_hotkey_recording(*app);
  EXPECT_TRUE(**state->is_recording.lock());
  stop_hotkey_recording(*app);
  EXPECT_FALSE(**state->is_recording.lock());
  auto events = app->emitted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "recording-started");
  EXPECT_EQ(events[1].name, "recording-started");
  EXPECT_EQ(events[2].name, "recording-stopped");
  EXPECT_TRUE(events[2].payload.is_null());
}

// While recording, the active hotkey is let go so that the page gets its key presses.
TEST_F(HotkeyCommands, RecordingHoldsTheActiveHotkeyBack) {
  // Start releases the active hotkey, and a repeated start does not grab it back. Stop restores it
  // once, and a second stop adds no duplicate.
  start_hotkey_recording(*app);
  EXPECT_TRUE(shortcuts->registered().empty());
  start_hotkey_recording(*app);
  stop_hotkey_recording(*app);
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
  stop_hotkey_recording(*app);
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
  shortcuts->fire(hotkey("Alt+Space"), ShortcutState::Pressed);
  EXPECT_TRUE(app->window->visible);
}

TEST_F(HotkeyCommands, WhatARegistrationDuringRecordingLeaves) {
  struct Case {
    std::string name;
    std::string text;
    // What is registered once recording stops.
    std::vector<ParsedHotkey> after_stop;
  };
  shortcuts->held_elsewhere[hotkey("Ctrl+Alt+T")] = true;
  const std::vector<Case> cases = {
      {"a new hotkey stays alone", "Ctrl+K", {hotkey("Ctrl+K")}},
      {"the recorded active hotkey", "Alt+Space", {hotkey("Alt+Space")}},
      {"switched off, nothing comes back", "None", {}},
      {"a refused one gives the old back", "Ctrl+Alt+T", {hotkey("Alt+Space")}},
      {"an unparsable one gives the old back", "Shift+!", {hotkey("Alt+Space")}},
  };
  for (const auto& c : cases) {
    **state->current_hotkey.lock() = std::string("Alt+Space");
    for (const auto& shortcut : shortcuts->registered())
      (void)shortcuts->unregister_shortcut(shortcut);
    ASSERT_TRUE(shortcuts->register_shortcut(hotkey("Alt+Space"), toggle_shortcut_handler(*app)));

    start_hotkey_recording(*app);
    (void)register_hotkey(*app, c.text);
    stop_hotkey_recording(*app);
    EXPECT_EQ(shortcuts->registered(), c.after_stop) << c.name;
  }
}

// The page's web process died or the page reloaded while its dialog recorded.
TEST_F(HotkeyCommands, AGonePageEndsItsRecording) {
  start_hotkey_recording(*app);
  // Ends recording as stop does, restoring the hotkey and emitting "recording-stopped".
  end_recording_of_gone_page(*app);
  EXPECT_FALSE(**state->is_recording.lock());
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
  EXPECT_EQ(app->emitted().back().name, "recording-stopped");

  // A page that was not recording: nothing happens.
  const auto emitted = app->emitted().size();
  // The second call finds no recording, so it neither emits nor grabs.
  end_recording_of_gone_page(*app);
  EXPECT_EQ(app->emitted().size(), emitted);
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});

  // The flag's lock broke: the hotkey still let go tells.
  state->is_recording.mark_broken();
  // With the flag unreadable, start still releases the hotkey, and the later restore depends on
  // that release rather than on the flag.
  start_hotkey_recording(*app);
  ASSERT_TRUE(shortcuts->registered().empty());
  end_recording_of_gone_page(*app);
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
}

TEST_F(HotkeyCommands, RecordingLeavesAHotkeySwitchedOffFromTheTrayOff) {
  // Released outside recording, for example from the tray, the hotkey is not one that start
  // released, so stop leaves it off.
  ASSERT_TRUE(shortcuts->unregister_shortcut(hotkey("Alt+Space")));
  start_hotkey_recording(*app);
  stop_hotkey_recording(*app);
  EXPECT_TRUE(shortcuts->registered().empty());
}

TEST_F(HotkeyCommands, AHotkeyThatCannotBeGrabbedAgainIsReported) {
  start_hotkey_recording(*app);
  shortcuts->held_elsewhere[hotkey("Alt+Space")] = true;
  ::testing::internal::CaptureStderr();
  // The restore failure goes to stderr only; the stop still emits its event.
  stop_hotkey_recording(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to restore the hotkey after recording: Alt+Space is already registered by "
            "another application\n");
  EXPECT_EQ(app->emitted().back().name, "recording-stopped");
}

TEST_F(HotkeyCommands, RecordingWithBrokenLockOrFailingEmit) {
  state->is_recording.mark_broken();
  // On a broken flag lock, start still emits its event.
  start_hotkey_recording(*app);
  ASSERT_EQ(app->emitted().size(), 1u);

  app->emit_fails = true;
  ::testing::internal::CaptureStderr();
  // Each failed emit is logged to stderr on its own line, and the calls themselves carry on.
  start_hotkey_recording(*app);
  stop_hotkey_recording(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to emit recording-started event: emit failed\n"
            "Failed to emit recording-stopped event: emit failed\n");
}

TEST_F(HotkeyCommands, PressTogglesAndReleaseDoesNothing) {
  auto alt_space = hotkey("Alt+Space");
  // Each press toggles visibility and a release does nothing. Only the press that shows the window
  // emits "window-restored", so one event for two toggles.
  shortcuts->fire(alt_space, ShortcutState::Pressed);
  EXPECT_TRUE(app->window->visible);
  shortcuts->fire(alt_space, ShortcutState::Released);
  EXPECT_TRUE(app->window->visible);
  shortcuts->fire(alt_space, ShortcutState::Pressed);
  EXPECT_FALSE(app->window->visible);
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].name, "window-restored");
}

// Uses the same set-up as HotkeyCommands, with Alt+Space registered.
class HotkeyDialog : public HotkeyCommands {};

TEST_F(HotkeyDialog, ShowsFocusesAndRunsTheScript) {
  for (bool visible_before : {false, true}) {
    // The window ends up shown and focused whether it was visible before or not.
    app->window->visible = visible_before;
    app->window->scripts.clear();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(show_hotkey_dialog(*app).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "show_hotkey_dialog command called\nWindow found, showing window\n"
              "Successfully executed script to show hotkey dialog\n");
    EXPECT_TRUE(app->window->visible);
    EXPECT_TRUE(app->window->focused);
    ASSERT_EQ(app->window->scripts.size(), 1u);
    const auto& script = app->window->scripts[0];
    // The flag must be stored before the event is dispatched, so the page can read it while
    // handling the event.
    auto stores = script.find("localStorage.setItem('showHotkeyDialog', 'true')");
    auto dispatches = script.find("dispatchEvent(new CustomEvent('show-hotkey-dialog'))");
    EXPECT_NE(stores, std::string::npos);
    EXPECT_LT(stores, dispatches);
  }
  // Unlike the toggle, no "window-restored".
  EXPECT_TRUE(app->emitted().empty());
}

TEST_F(HotkeyDialog, NoWindow) {
  app->has_window = false;
  ::testing::internal::CaptureStderr();
  // The missing window is reported both on stderr and as the error.
  auto result = show_hotkey_dialog(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Window 'popup' not found!\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Window 'popup' not found!");
}

TEST_F(HotkeyDialog, ShowAndFocusFailuresAreIgnored) {
  app->window->failing["show"] = true;
  app->window->failing["set_focus"] = true;
  EXPECT_TRUE(show_hotkey_dialog(*app).ok());
  // Show and focus fail here, yet the script still runs, after them and in this order.
  EXPECT_EQ(app->window->calls, (std::vector<std::string>{"show", "set_focus", "eval"}));
}

// The script either can't be handed to the page (the call fails) or throws inside it
// (the call has already answered): both times the shell's event follows, once.
TEST_F(HotkeyDialog, ScriptFailureFallsBackToTheShellEvent) {
  // refused: the script never reaches the page and the call fails. Otherwise the script throws
  // inside the page after the call has already succeeded.
  const struct {
    bool refused;
    const char* stderr_text;
    bool call_ok;
  } cases[] = {
      {true, "Failed to execute script: eval failed\n", false},
      {false, "Failed to execute script: QuotaExceededError: The quota has been exceeded.\n", true},
  };
  std::size_t events_before = 0;
  for (const auto& c : cases) {
    app->window->failing["eval"] = c.refused;
    app->window->script_throws.reset();
    if (!c.refused) app->window->script_throws = "QuotaExceededError: The quota has been exceeded.";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = show_hotkey_dialog(*app);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(out.find("Successfully executed"), std::string::npos) << out;
    ASSERT_EQ(result.ok(), c.call_ok);
    if (!c.call_ok) {
      EXPECT_EQ(result.error(), "Failed to execute script: eval failed");
    }
    // Not at once: a little later, from its own thread.
    EXPECT_EQ(app->emitted().size(), events_before);
    // Waits up to 5 s (500 × 10 ms) for the fallback event. The extra 50 ms lets a second event
    // show up, so the count checks that only one arrives.
    for (int i = 0; i < 500 && app->emitted().size() == events_before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto events = app->emitted();
    ASSERT_EQ(events.size(), events_before + 1);
    EXPECT_EQ(events.back().name, "show-hotkey-dialog");
    EXPECT_TRUE(events.back().payload.is_null());
    events_before = events.size();
  }
}

}  // namespace
}  // namespace q7
