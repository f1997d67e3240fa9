/*
 * Shared helpers and a fixture for the reminder tests. Small builders turn RFC 3339 texts,
 * captured output and ids into UtcTime values, lines, inputs and records, filling the derived
 * fields the tests later expect, such as "Task " + id. ReminderFixture registers one AppState, one
 * recording notifier and one counting sound on a FakeApp. The commands under test find those
 * services through the app, while the test keeps its own pointers to the same objects. The
 * fixture's store helpers take the reminders lock for every read or write, and tick runs one
 * scheduler pass on that state.
 */
#pragma once
// A fake application with AppState and recording notification services registered.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/time.h"
#include "fakes/fake_app.h"
#include "fakes/fake_notifications.h"
#include "reminders/scheduler_tick.h"
#include "shell_core/app_state.h"
#include "shell_core/records.h"

namespace q7::testing {

// A text that fails to parse records a non-fatal test failure and returns a default UtcTime, so
// the test can go on to report more.
inline UtcTime at(const std::string& text) {
  auto parsed = parse_rfc3339(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : UtcTime{};
}

// getline removes each newline and adds no empty last line for text that ends in one. Empty text
// gives an empty vector.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The task fields are derived from the id, "task-" + id and "Task " + id, which the tests compare
// against, for example "Task rem_1".
inline ReminderInput reminder_input(std::string id, std::string fire_date,
                                    std::optional<RecurrenceRule> recurrence = std::nullopt) {
  return ReminderInput{.id = id,
                       .task_client_id = "task-" + id,
                       .task_text = "Task " + id,
                       .reminder_text = std::nullopt,
                       .fire_date = std::move(fire_date),
                       .recurrence = std::move(recurrence)};
}

inline RecurrenceRule every(std::string frequency, std::optional<UtcTime> end = std::nullopt) {
  return RecurrenceRule{.frequency = std::move(frequency), .end_date = end};
}

// created_at is a fixed instant, 1'700'000'000 seconds, so a stored record and a copy of it
// compare equal regardless of when the test runs.
inline ScheduledReminder stored_reminder(std::string id, UtcTime fire_date,
                                         std::optional<RecurrenceRule> recurrence = std::nullopt) {
  return ScheduledReminder{.id = id,
                           .task_client_id = "task-" + id,
                           .task_text = "Task " + id,
                           .fire_date = fire_date,
                           .recurrence = std::move(recurrence),
                           .created_at = UtcTime{1'700'000'000, 0}};
}

class ReminderFixture : public ::testing::Test {
 protected:
  // Registered before any test body runs, because the commands and the scheduler tick look these
  // services up from the app.
  ReminderFixture() {
    app->states().manage<AppState>(state);
    app->states().manage<platform::Notifier>(notifier);
    app->states().manage<platform::Sound>(sound);
  }

  // insert_or_assign replaces any record with the same id. If the lock fails, ASSERT ends only
  // this helper.
  void store(const ScheduledReminder& reminder) {
    auto reminders = state->reminders.lock();
    ASSERT_TRUE(reminders);
    (*reminders)->insert_or_assign(reminder.id, reminder);
  }
  // Returns a copy. nullopt means either the id is absent or the lock failed.
  std::optional<ScheduledReminder> stored(const std::string& id) {
    auto reminders = state->reminders.lock();
    if (!reminders) return std::nullopt;
    auto it = (*reminders)->find(id);
    if (it == (*reminders)->end()) return std::nullopt;
    return it->second;
  }
  // A failed lock also gives 0, the same as an empty store.
  std::size_t stored_count() {
    auto reminders = state->reminders.lock();
    return reminders ? (*reminders)->size() : 0;
  }
  // Runs one scheduler pass directly on the fixture's state with the given instant, using the
  // fixture's notifier, sound and app.
  TickOutcome tick(UtcTime tick_time, std::uint64_t tick_number = 1) {
    return run_scheduler_tick(*state, tick_number, tick_time,
                              TickServices{*notifier, *sound, *app});
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (auto& event : app->emitted()) names.push_back(event.name);
    return names;
  }

  // The app registry and the test share these objects, so anything a command does through the app
  // can be read back here.
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<CountingSound> sound = std::make_shared<CountingSound>();
};

}  // namespace q7::testing
