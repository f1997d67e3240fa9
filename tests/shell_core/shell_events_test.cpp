/*
 * Tests the shell event emitters against a fake app that records every emitted event. Each emitter
 * must send exactly one event with the expected name and JSON payload. A failing emit must hand
 * its error back to the caller. Events from two concurrent threads must keep each thread's own
 * order.
 */
#include "shell_core/shell_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fakes/fake_app.h"

namespace q7 {
namespace {

using testing::FakeApp;

// Builds a reminder whose fields match the payload keys checked below; the created-at time keeps
// milliseconds, so the expected payload also checks that fractional seconds survive serialization.
ScheduledReminder due_reminder(const std::string& id) {
  return ScheduledReminder{id,
                           "task_" + id,
                           "Water the plants",
                           "Now",
                           parse_rfc3339("2025-06-01T08:00:00Z").value(),
                           RecurrenceRule{"daily", std::nullopt, std::nullopt},
                           parse_rfc3339("2025-05-31T08:00:00.123Z").value()};
}

TEST(ShellEvents, NamesAndPayloads) {
  // Each case pairs an emitter with its expected event name and payload; events without data
  // expect a null payload, and the completed case uses an id containing a quote, expecting the
  // bare id as a JSON string.
  const struct {
    std::function<Result<void>(fw::AppHandle&)> emit;
    const char* name;
    Json payload;
  } cases[] = {
      {events::emit_window_restored, "window-restored", nullptr},
      {events::emit_app_ready, "app-ready", nullptr},
      {events::emit_show_hotkey_dialog, "show-hotkey-dialog", nullptr},
      {events::emit_recording_started, "recording-started", nullptr},
      {events::emit_recording_stopped, "recording-stopped", nullptr},
      {[](fw::AppHandle& app) { return events::emit_reminder_fired(app, due_reminder("r1")); },
       "reminder-fired",
       Json::parse(R"({"id":"r1","taskClientId":"task_r1","taskText":"Water the plants",
           "reminderText":"Now","fireDate":"2025-06-01T08:00:00Z",
           "recurrence":{"frequency":"daily","customDays":null,"endDate":null},
           "createdAt":"2025-05-31T08:00:00.123Z"})")},
      {[](fw::AppHandle& app) { return events::emit_reminder_completed(app, "r\"1"); },
       "reminder-completed", Json("r\"1")},
  };
  for (const auto& c : cases) {
    // A fresh fake per case keeps its recorded list empty, so the size check sees only this case's
    // event.
    auto app = std::make_shared<FakeApp>();
    ASSERT_TRUE(c.emit(*app)) << c.name;
    const auto emitted = app->emitted();
    ASSERT_EQ(emitted.size(), 1u) << c.name;
    EXPECT_EQ(emitted[0].name, c.name);
    EXPECT_EQ(emitted[0].payload, c.payload) << c.name;
  }
}

TEST(ShellEvents, FailureIsHandedToTheCaller) {
  auto app = std::make_shared<FakeApp>();
  // With emit_fails set, the emitter must return a failed result whose error reads "emit failed".
  app->emit_fails = true;
  auto emitted = events::emit_reminder_completed(*app, "r1");
  ASSERT_FALSE(emitted);
  EXPECT_EQ(emitted.error(), "emit failed");
}

// Each emitting thread's events reach the framework in the order it emitted them.
TEST(ShellEvents, OrderPerThreadHoldsUnderConcurrency) {
  auto app = std::make_shared<FakeApp>();
  constexpr int kReminders = 200;
  // An ASSERT inside a thread lambda only returns from that lambda; the total-size check below
  // catches the loss.
  std::thread scheduler([&] {
    for (int i = 0; i < kReminders; ++i) {
      const std::string id = "r" + std::to_string(i);
      ASSERT_TRUE(events::emit_reminder_fired(*app, due_reminder(id)));
      ASSERT_TRUE(events::emit_reminder_completed(*app, id));
    }
  });
  std::thread main_thread([&] {
    for (int i = 0; i < kReminders; ++i) {
      ASSERT_TRUE(i % 2 == 0 ? events::emit_recording_started(*app)
                             : events::emit_recording_stopped(*app));
    }
  });
  scheduler.join();
  main_thread.join();

  const auto emitted = app->emitted();
  ASSERT_EQ(emitted.size(), 3u * kReminders);
  // Reminder events must alternate fired/completed with ids rising from r0, and recording events
  // must alternate starting with started, however the streams interleave; started, fired r0,
  // stopped, completed r0 passes.
  int next_reminder = 0;
  bool fired_pending = false;
  int recording = 0;
  for (const auto& event : emitted) {
    if (event.name == "reminder-fired") {
      ASSERT_FALSE(fired_pending);
      EXPECT_EQ(event.payload["id"], "r" + std::to_string(next_reminder));
      fired_pending = true;
    } else if (event.name == "reminder-completed") {
      ASSERT_TRUE(fired_pending);
      EXPECT_EQ(event.payload, Json("r" + std::to_string(next_reminder)));
      fired_pending = false;
      ++next_reminder;
    } else {
      EXPECT_EQ(event.name, recording % 2 == 0 ? "recording-started" : "recording-stopped");
      ++recording;
    }
  }
  // Both counts reaching 200 show no event was lost from either stream.
  EXPECT_EQ(next_reminder, kReminders);
  EXPECT_EQ(recording, kReminders);
}

}  // namespace
}  // namespace q7
