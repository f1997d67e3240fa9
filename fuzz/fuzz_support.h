/*
 * Gives the fuzz targets dispatcher bodies that never fail (each returns a fixed success, an empty
 * list or an echo of its input), one shared fake app, a byte-to-text view and an aborting
 * reporter. Targets pass inert_bodies() and fake_app() to the dispatcher, so argument reading and
 * reply writing run without reaching any platform service.
 */
#pragma once
// What the fuzz targets share: the dispatcher's bodies made inert (the readers and
// the reply writers run, nothing reaches a platform service), and a fake app.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fakes/fake_app.h"
#include "main/commands.h"

namespace q7::fuzzing {

inline CommandBodies inert_bodies() {
  CommandBodies b;
  b.open_external = [](fw::AppHandle&, const std::string&) -> Result<void> { return {}; };
  // Echoes the hotkey text, so the reply writer meets the caller's own bytes.
  b.register_hotkey = [](fw::AppHandle&, const std::string& h) -> Result<std::string> {
    return h;
  };
  b.get_current_hotkey = [](fw::AppHandle&) -> std::optional<std::string> {
    return std::string("Alt+Space");
  };
  b.test_hotkey = [](fw::AppHandle&, const std::string&) { return true; };
  b.check_hotkey_conflicts = [](const std::string&) { return HotkeyConflict{}; };
  b.start_hotkey_recording = [](fw::AppHandle&) {};
  b.stop_hotkey_recording = [](fw::AppHandle&) {};
  b.show_hotkey_dialog = [](fw::AppHandle&) -> Result<void> { return {}; };
  b.schedule_reminder = [](fw::AppHandle&, const ReminderInput& r) -> Result<std::string> {
    return r.id;
  };
  b.cancel_reminder = [](fw::AppHandle&, const std::string&) -> Result<void> { return {}; };
  b.get_pending_reminders = [](fw::AppHandle&) -> Result<std::vector<ScheduledReminder>> {
    return std::vector<ScheduledReminder>{};
  };
  b.restore_reminders = [](fw::AppHandle&,
                           const std::vector<ReminderInput>& r) -> Result<std::uint64_t> {
    // Answers with the count of records given, so the reply carries a number taken from the input.
    return r.size();
  };
  b.show_notification = [](fw::AppHandle&, const std::string&, const std::string&)
      -> Result<void> { return {}; };
  b.check_notification_permission = [](fw::AppHandle&) { return true; };
  b.request_notification_permission = [](fw::AppHandle&) { return true; };
  return b;
}

inline fw::AppHandle& fake_app() {
  // Made on the first call and shared by every later call in the process, so any state it keeps
  // persists across inputs.
  static auto app = std::make_shared<testing::FakeApp>();
  return *app;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  // A view over the fuzzer's buffer: valid only while data lives, and it may hold NUL or invalid
  // UTF-8.
  return {reinterpret_cast<const char*>(data), size};
}

// A broken promise of the code under test: report it as the crash it is.
[[noreturn]] inline void violated(const char* what, std::string_view input) {
  std::fprintf(stderr, "property violated: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  // abort raises a signal that the fuzzer records as a crash, keeping the input that caused it.
  std::abort();
}

}  // namespace q7::fuzzing
