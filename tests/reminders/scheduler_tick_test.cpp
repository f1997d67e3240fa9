/*
 * Tests the reminder scheduler's tick through ReminderFixture. Each test stores reminders and
 * calls tick with a fixed UTC time and an optional check number. It then inspects the fake
 * notifier, the sound play count, the events emitted on app, captured stdout and stderr, and what
 * is left in the store. A parameterised table covers when a reminder is due and where its fire
 * time moves after firing. The other tests act in the middle of a tick through notifier->on_show,
 * which runs while a notification is showing, to change the store, break its lock or lock it from
 * another thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "reminders/reminder_commands.h"
#include "reminders/reminder_test_support.h"

namespace q7::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SchedulerTickTest : public ReminderFixture {};

// One row of the firing table: a reminder due at fire_date with an optional frequency and end
// date, ticked once at tick_time; fires says whether anything shows, and an empty next_fire_date
// means the reminder must complete and leave the store.
struct AdvanceCase {
  std::string name;
  std::string fire_date;
  std::optional<std::string> frequency;  // none: no recurrence
  std::optional<std::string> end_date;
  std::string tick_time;
  bool fires;
  std::optional<std::string> next_fire_date;  // none: removed after firing
};

// gtest calls this to print a parameter, so failures and test names show only the row's name.
void PrintTo(const AdvanceCase& c, std::ostream* os) {
  *os << c.name;
}

class AdvanceTest : public ReminderFixture, public ::testing::WithParamInterface<AdvanceCase> {};

// End dates are inclusive: a daily rule whose next time equals the end date moves on, while one a
// second or a nanosecond short completes. Missed periods past the end date, and an end date
// earlier than the first fire time, still fire once and then complete.
TEST_P(AdvanceTest, FiresAndMovesOnOrCompletes) {
  const AdvanceCase& c = GetParam();
  std::optional<RecurrenceRule> rule;
  if (c.frequency) {
    // The end date is attached only when a frequency exists, so a row with an end date but no
    // frequency stores no rule at all.
    rule = every(*c.frequency, c.end_date ? std::optional<UtcTime>(at(*c.end_date)) : std::nullopt);
  }
  const ScheduledReminder original = stored_reminder("r", at(c.fire_date), rule);
  store(original);

  tick(at(c.tick_time));

  // An early tick must change nothing: nothing shown, nothing emitted, and the stored record equal
  // field for field to the original.
  if (!c.fires) {
    EXPECT_TRUE(notifier->shown().empty());
    EXPECT_TRUE(app->emitted().empty());
    EXPECT_EQ(stored("r"), original);
    return;
  }
  ASSERT_EQ(notifier->shown().size(), 1u);
  auto events = app->emitted();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "reminder-fired");
  // The payload is the record as it came due.
  EXPECT_EQ(events[0].payload["fireDate"], format_utc(at(c.fire_date)));
  // A row with a next time expects only a fired event and the record kept. A row without one
  // expects fired then completed, a completion payload that is just the id, and the record gone.
  if (c.next_fire_date) {
    EXPECT_THAT(event_names(), ElementsAre("reminder-fired"));
    auto after = stored("r");
    ASSERT_TRUE(after);
    EXPECT_EQ(format_utc(after->fire_date), format_utc(at(*c.next_fire_date)));
    // The expected record is the original with only the new fire time copied in, so a change to
    // any other field fails the comparison.
    ScheduledReminder expected = original;
    expected.fire_date = after->fire_date;
    EXPECT_EQ(*after, expected) << "only the fire time changes";
  } else {
    EXPECT_THAT(event_names(), ElementsAre("reminder-fired", "reminder-completed"));
    EXPECT_EQ(events[1].payload, Json("r"));
    EXPECT_FALSE(stored("r"));
  }
}

// Worked rows: MonthlyIsThirtyDays adds 30 days, so 2025-01-31 runs through a 28-day February to
// 2025-03-02. The daylight-saving row starts at 09:00+01:00, which is 08:00Z, and lands exactly 24
// hours later at 08:00Z. MissedWeekdays starts on Monday 2025-06-02 and is ticked on Friday at
// 09:30, so Tuesday to Friday at 09:00 all pass and the next time is Monday 2025-06-09.
// Frequencies that are not an exact known word complete like a one-off: Daily, daily followed by a
// space, the empty string and none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceTest,
    ::testing::Values(
        AdvanceCase{"DueAtTheExactNanosecond", "2025-06-02T09:00:00.123456789Z", std::nullopt,
                    std::nullopt, "2025-06-02T09:00:00.123456789Z", true, std::nullopt},
        AdvanceCase{"NotDueOneNanosecondBefore", "2025-06-02T09:00:00.123456789Z", std::nullopt,
                    std::nullopt, "2025-06-02T09:00:00.123456788Z", false, std::nullopt},
        AdvanceCase{"NoneCompletes", "2025-06-02T09:00:00Z", "none", std::nullopt,
                    "2025-06-02T09:00:05Z", true, std::nullopt},
        AdvanceCase{"EmptyFrequencyCompletes", "2025-06-02T09:00:00Z", "", std::nullopt,
                    "2025-06-02T09:00:05Z", true, std::nullopt},
        AdvanceCase{"FrequencyIsCaseSensitive", "2025-06-02T09:00:00Z", "Daily", std::nullopt,
                    "2025-06-02T09:00:05Z", true, std::nullopt},
        AdvanceCase{"FrequencyIsNotTrimmed", "2025-06-02T09:00:00Z", "daily ", std::nullopt,
                    "2025-06-02T09:00:05Z", true, std::nullopt},
        AdvanceCase{"Daily", "2025-06-02T09:00:00.5Z", "daily", std::nullopt,
                    "2025-06-02T09:00:05Z", true, "2025-06-03T09:00:00.5Z"},
        AdvanceCase{"DailyStepsFromTheFireTimeNotTheTick", "2025-06-02T09:00:00Z", "daily",
                    std::nullopt, "2025-06-02T17:30:00Z", true, "2025-06-03T09:00:00Z"},
        AdvanceCase{"Weekly", "2025-06-02T09:00:00Z", "weekly", std::nullopt,
                    "2025-06-02T09:00:00Z", true, "2025-06-09T09:00:00Z"},
        AdvanceCase{"Biweekly", "2025-06-02T09:00:00Z", "biweekly", std::nullopt,
                    "2025-06-02T09:00:00Z", true, "2025-06-16T09:00:00Z"},
        AdvanceCase{"MonthlyIsThirtyDays", "2025-01-31T10:00:00Z", "monthly", std::nullopt,
                    "2025-01-31T10:00:00Z", true, "2025-03-02T10:00:00Z"},
        AdvanceCase{"DailyAcrossADaylightSavingChangeStaysOnUtc", "2025-03-29T09:00:00+01:00",
                    "daily", std::nullopt, "2025-03-29T08:00:00Z", true, "2025-03-30T08:00:00Z"},
        AdvanceCase{"WeekdaysFridayToMonday", "2025-06-06T09:00:00Z", "weekdays", std::nullopt,
                    "2025-06-06T09:00:00Z", true, "2025-06-09T09:00:00Z"},
        AdvanceCase{"WeekdaysMondayToTuesday", "2025-06-09T09:00:00Z", "weekdays", std::nullopt,
                    "2025-06-09T09:00:00Z", true, "2025-06-10T09:00:00Z"},
        AdvanceCase{"WeekdaysFirstOnASaturdayStillFires", "2025-06-07T09:00:00Z", "weekdays",
                    std::nullopt, "2025-06-07T09:00:00Z", true, "2025-06-09T09:00:00Z"},
        // 08:00 on Saturday at +10:00 is 22:00 on Friday in UTC: a UTC weekday.
        AdvanceCase{"WeekdaysUseTheUtcDate", "2025-06-05T22:00:00Z", "weekdays", std::nullopt,
                    "2025-06-05T22:00:00Z", true, "2025-06-06T22:00:00Z"},
        AdvanceCase{"WeekdaysUtcFridayEveningToMondayEvening", "2025-06-06T22:00:00Z", "weekdays",
                    std::nullopt, "2025-06-06T22:00:00Z", true, "2025-06-09T22:00:00Z"},
        AdvanceCase{"EndDateEqualToTheNextFireTimeMovesOn", "2025-06-02T09:00:00Z", "daily",
                    "2025-06-03T09:00:00Z", "2025-06-02T09:00:00Z", true, "2025-06-03T09:00:00Z"},
        AdvanceCase{"EndDateOneSecondBeforeTheNextFireTimeCompletes", "2025-06-02T09:00:00Z",
                    "daily", "2025-06-03T08:59:59Z", "2025-06-02T09:00:00Z", true, std::nullopt},
        AdvanceCase{"EndDateOneNanosecondBeforeCompletes", "2025-06-02T09:00:00.000000001Z",
                    "daily", "2025-06-03T09:00:00Z", "2025-06-02T09:00:01Z", true, std::nullopt},
        AdvanceCase{"MissedWeekdaysMoveToTheFirstWeekdayAfterTheTick", "2025-06-02T09:00:00Z",
                    "weekdays", std::nullopt, "2025-06-06T09:30:00Z", true, "2025-06-09T09:00:00Z"},
        AdvanceCase{"MissedPeriodsPastTheEndDateComplete", "2025-06-02T09:00:00Z", "daily",
                    "2025-06-04T09:00:00Z", "2025-06-05T10:00:00Z", true, std::nullopt},
        AdvanceCase{"EndDateBeforeTheFirstFireTimeStillFiresOnce", "2025-06-02T09:00:00Z", "weekly",
                    "2025-05-01T00:00:00Z", "2025-06-02T09:00:00Z", true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One due one-off reminder: the sound must play before the notification shows, no event may be
// emitted by then, and stdout carries the status line and then five log lines in this order.
TEST_F(SchedulerTickTest, FiringLogsSoundNotificationAndEventsInOrder) {
  ScheduledReminder reminder = stored_reminder("rem_1", at("2025-06-02T09:00:00Z"));
  reminder.reminder_text = "Call back";
  store(reminder);
  // These sentinels match no real count, so a hook that never ran fails both checks below.
  int plays_before_show = -1;
  std::size_t events_before_show = 99;
  notifier->on_show = [&](const ShownNotification&) {
    plays_before_show = sound->plays;
    events_before_show = app->emitted().size();
  };

  ::testing::internal::CaptureStdout();
  auto outcome = tick(at("2025-06-02T09:00:03Z"), 1);
  auto out = lines_of(::testing::internal::GetCapturedStdout());

  EXPECT_EQ(outcome.total, 1u);
  EXPECT_EQ(outcome.due, 1u);
  EXPECT_EQ(plays_before_show, 1);
  EXPECT_EQ(events_before_show, 0u);
  EXPECT_THAT(notifier->shown(), ElementsAre(ShownNotification{"Norrivane Tasks", "Call back"}));
  EXPECT_THAT(out,
              ElementsAre("[Scheduler] Check #1: 1 total reminders, 1 due now",
                          "Attempting to show notification for reminder: rem_1 - Call back",
                          "Notification shown successfully for: rem_1",
                          "Event emitted for reminder: rem_1", "Reminder fired: rem_1 - Call back",
                          "Completion event emitted for reminder: rem_1"));
  auto events = app->emitted();
  ASSERT_EQ(events.size(), 2u);
  // The fired payload must equal the reminder's JSON after a round trip through text; the
  // completion payload is only the id string.
  EXPECT_EQ(events[0].payload, Json::parse(to_json(reminder).dump()));
  EXPECT_EQ(events[1].payload, Json("rem_1"));
}

// An empty reminder_text counts as a text and is shown empty. Only a reminder with no
// reminder_text falls back to its task text, which the expectations give as Task none for id none.
TEST_F(SchedulerTickTest, TextFallsBackToTaskTextOnlyWhenReminderTextIsAbsent) {
  ScheduledReminder with_empty = stored_reminder("empty", at("2025-06-02T09:00:00Z"));
  with_empty.reminder_text = "";
  ScheduledReminder without = stored_reminder("none", at("2025-06-02T09:00:00Z"));
  store(with_empty);
  store(without);

  ::testing::internal::CaptureStdout();
  tick(at("2025-06-02T09:00:00Z"));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_THAT(notifier->shown(),
              ::testing::UnorderedElementsAre(ShownNotification{"Norrivane Tasks", ""},
                                              ShownNotification{"Norrivane Tasks", "Task none"}));
  EXPECT_THAT(out, HasSubstr("Reminder fired: empty - \n"));
  EXPECT_THAT(out, HasSubstr("Reminder fired: none - Task none\n"));
}

// With an empty store, only checks 6 and 12 of twelve print a status line. Once reminders exist,
// check 13 prints one even though it is not a multiple of six; it counts both reminders but only
// the past one as due.
TEST_F(SchedulerTickTest, StatusLineEveryMinuteWhenEmptyAndEveryTickOtherwise) {
  ::testing::internal::CaptureStdout();
  for (std::uint64_t n = 1; n <= 12; ++n) tick(at("2025-06-02T09:00:00Z"), n);
  EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("[Scheduler] Check #6: 0 total reminders, 0 due now",
                          "[Scheduler] Check #12: 0 total reminders, 0 due now"));

  store(stored_reminder("later", at("2025-06-03T09:00:00Z")));
  store(stored_reminder("now", at("2025-06-02T08:00:00Z")));
  ::testing::internal::CaptureStdout();
  tick(at("2025-06-02T09:00:00Z"), 13);
  auto out = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "[Scheduler] Check #13: 2 total reminders, 1 due now");
  EXPECT_TRUE(stored("later"));
  EXPECT_FALSE(stored("now"));
}

// Six ticks ten seconds apart start at 2025-06-05 10:00. The first tick fires once with the
// original 2025-06-02 09:00 in the payload and moves the reminder to the first daily 09:00 after
// the tick, 2025-06-06. The other five ticks find nothing due.
TEST_F(SchedulerTickTest, MissedPeriodsFireOnceThenTheNextOccurrenceAfterTheTick) {
  // Three days and one hour behind: one notification, then tomorrow at its time of day.
  const UtcTime first_tick = at("2025-06-05T10:00:00Z");
  store(stored_reminder("d", at("2025-06-02T09:00:00Z"), every("daily")));
  for (int n = 0; n < 6; ++n) tick(add_seconds(first_tick, 10 * n), n + 1);

  EXPECT_EQ(notifier->shown().size(), 1u);
  ASSERT_THAT(event_names(), ElementsAre("reminder-fired"));
  EXPECT_EQ(app->emitted()[0].payload["fireDate"], "2025-06-02T09:00:00Z");
  EXPECT_EQ(format_utc(stored("d")->fire_date), "2025-06-06T09:00:00Z");
}

// Both reminders are collected as due before any notification shows. The hook then cancels the one
// not yet shown. That reminder still fires from the collected list but gets no completion event,
// and the store ends empty.
TEST_F(SchedulerTickTest, ReminderCancelledDuringTheTickIsFiredWithoutCompletion) {
  store(stored_reminder("a", at("2025-06-02T09:00:00Z")));
  store(stored_reminder("b", at("2025-06-02T09:00:00Z")));
  std::string first;
  notifier->on_show = [&](const ShownNotification& shown) {
    if (!first.empty()) return;
    // The test does not fix which reminder shows first, so the body decides which one to cancel;
    // the early return keeps the second show from cancelling again.
    first = shown.body == "Task a" ? "a" : "b";
    ASSERT_TRUE(cancel_reminder(*app, first == "a" ? "b" : "a").ok());
  };

  tick(at("2025-06-02T09:00:00Z"));

  EXPECT_EQ(notifier->shown().size(), 2u);
  EXPECT_THAT(event_names(), ElementsAre("reminder-fired", "reminder-completed", "reminder-fired"));
  EXPECT_EQ(app->emitted()[1].payload, Json(first));
  EXPECT_EQ(stored_count(), 0u);
}

// A reminder rescheduled under the same id during its own notification is not completed. The
// advance works on the stored replacement and moves its daily 12:00 by one day to 2025-06-03
// 12:00, ignoring the 09:00 time that fired.
TEST_F(SchedulerTickTest, ReplacementDuringTheTickIsAdvancedFromItsOwnFireTime) {
  store(stored_reminder("a", at("2025-06-02T09:00:00Z")));
  notifier->on_show = [&](const ShownNotification&) {
    auto replacement = reminder_input("a", "2025-06-02T12:00:00Z", every("daily"));
    ASSERT_TRUE(schedule_reminder(*app, replacement).ok());
  };

  ::testing::internal::CaptureStdout();
  tick(at("2025-06-02T09:00:00Z"));
  ::testing::internal::GetCapturedStdout();

  EXPECT_THAT(event_names(), ElementsAre("reminder-fired"));
  ASSERT_TRUE(stored("a"));
  EXPECT_EQ(format_utc(stored("a")->fire_date), "2025-06-03T12:00:00Z");
}

// With the lock broken before the tick, collection sees nothing. Both outcomes report zero due,
// check 1 prints no status line and check 6 prints zeros. No sound, notification or event happens.
TEST_F(SchedulerTickTest, BrokenLockWhenCollectingFiresNothing) {
  store(stored_reminder("a", at("2025-06-02T09:00:00Z")));
  state->reminders.mark_broken();

  ::testing::internal::CaptureStdout();
  auto first = tick(at("2025-06-02T09:00:00Z"), 1);
  auto sixth = tick(at("2025-06-02T09:00:50Z"), 6);
  auto out = lines_of(::testing::internal::GetCapturedStdout());

  EXPECT_EQ(first.total, 0u);
  EXPECT_EQ(first.due, 0u);
  EXPECT_EQ(sixth.due, 0u);
  EXPECT_THAT(out, ElementsAre("[Scheduler] Check #6: 0 total reminders, 0 due now"));
  EXPECT_TRUE(notifier->shown().empty());
  EXPECT_EQ(sound->plays, 0);
  EXPECT_TRUE(app->emitted().empty());
}

// The lock breaks during the first notification, after collection. Both collected reminders still
// fire, but no completion event follows for either.
TEST_F(SchedulerTickTest, BrokenLockWhenAdvancingKeepsTheReminderAndFiresTheRest) {
  store(stored_reminder("a", at("2025-06-02T09:00:00Z")));
  store(stored_reminder("b", at("2025-06-02T09:00:00Z")));
  notifier->on_show = [&](const ShownNotification&) { state->reminders.mark_broken(); };

  ::testing::internal::CaptureStdout();
  tick(at("2025-06-02T09:00:00Z"));
  ::testing::internal::GetCapturedStdout();

  // Both fired, neither completed: each keeps its fire time in the store.
  EXPECT_EQ(notifier->shown().size(), 2u);
  EXPECT_THAT(event_names(), ElementsAre("reminder-fired", "reminder-fired"));
}

// Notifier and emitter failures are written to stderr and the tick carries on. The sound plays for
// both reminders and the fired line is still printed. The one-off is removed and the daily
// reminder moves to the next day.
TEST_F(SchedulerTickTest, NotificationAndEventFailuresAreLoggedAndPassedOver) {
  store(stored_reminder("a", at("2025-06-02T09:00:00Z")));
  store(stored_reminder("d", at("2025-06-02T09:00:00Z"), every("daily")));
  notifier->fail_with("no notification server");
  app->emit_fails = true;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  tick(at("2025-06-02T09:00:00Z"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(sound->plays, 2);
  EXPECT_THAT(err, HasSubstr("Failed to show notification: no notification server\n"));
  EXPECT_THAT(err, HasSubstr("Failed to emit reminder event: emit failed\n"));
  EXPECT_THAT(err, HasSubstr("Failed to emit completion event: emit failed\n"));
  EXPECT_THAT(out, HasSubstr("Reminder fired: a - Task a\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("shown successfully")));
  EXPECT_FALSE(stored("a"));
  EXPECT_EQ(format_utc(stored("d")->fire_date), "2025-06-03T09:00:00Z");
}

// Markup, an embedded NUL, control bytes, malformed bytes and line breaks must reach the notifier
// body byte for byte. Each reminder still yields a fired and a completed event.
TEST_F(SchedulerTickTest, AwkwardTextsReachTheNotifierAndTheEventUnchanged) {
  const std::vector<std::string> texts = {"<b>bold</b> & <a href='x'>link</a>",
                                          std::string("nul\0inside", 10), "bell\a esc\x1b[31m",
                                          "broken \xc3\x28 utf8", "line\nbreak\ttab"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ScheduledReminder reminder =
        stored_reminder("r" + std::to_string(i), at("2025-06-02T09:00:00Z"));
    reminder.reminder_text = texts[i];
    store(reminder);
  }

  ::testing::internal::CaptureStdout();
  tick(at("2025-06-02T09:00:00Z"));
  ::testing::internal::GetCapturedStdout();

  std::vector<std::string> bodies;
  for (auto& shown : notifier->shown()) bodies.push_back(shown.body);
  EXPECT_THAT(bodies, ::testing::UnorderedElementsAreArray(texts));
  EXPECT_EQ(event_names().size(), 2 * texts.size());
  EXPECT_EQ(stored_count(), 0u);
}

// Fills the store with 100000 reminders, four of them due. During each notification, another
// thread must be able to lock the store, which shows the tick releases the lock before notifying.
TEST_F(SchedulerTickTest, LargeStoreIsScannedWithoutHoldingTheLockWhileNotifying) {
  {
    // The store is filled under the lock inside a block, so the lock is released before the tick
    // starts.
    auto reminders = state->reminders.lock();
    ASSERT_TRUE(reminders);
    for (int i = 0; i < 100'000; ++i) {
      const std::string id = "rem_" + std::to_string(i);
      // Indices 0, 25000, 50000 and 75000 are due a minute before the tick; the rest are due the
      // next day.
      const bool due = i % 25'000 == 0;
      (*reminders)
          ->emplace(id,
                    stored_reminder(id, at(due ? "2025-06-02T08:59:00Z" : "2025-06-03T09:00:00Z")));
    }
  }
  int lock_taken = 0;
  notifier->on_show = [&](const ShownNotification&) {
    // A command on another thread gets the store while a notification is showing. The
    // thread is let go, so a held lock fails the test (after the bound) instead of
    // hanging it: the thread finishes once the tick lets the lock go.
    auto size = std::make_shared<std::promise<std::size_t>>();
    auto other = size->get_future();
    // The thread holds its own copies of the state pointer and the promise, so both stay alive
    // even if the thread is still blocked after this hook returns.
    std::thread([store_owner = state, size] {
      auto reminders = store_owner->reminders.lock();
      size->set_value(reminders ? (*reminders)->size() : 0);
    }).detach();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the store stays locked while a notification shows";
    // At most four reminders leave the store during the tick, so the size seen mid-tick stays
    // above 99990.
    EXPECT_GT(other.get(), 99'990u);
    ++lock_taken;
  };

  ::testing::internal::CaptureStdout();
  auto outcome = tick(at("2025-06-02T09:00:00Z"));
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(outcome.total, 100'000u);
  EXPECT_EQ(outcome.due, 4u);
  EXPECT_EQ(lock_taken, 4);
  EXPECT_EQ(stored_count(), 99'996u);
}

}  // namespace
}  // namespace q7::testing
