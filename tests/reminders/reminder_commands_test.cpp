/*
 * Tests the reminder commands against ReminderFixture's app and AppState. Each command is run
 * under quietly, which captures standard output into out, so the exact log lines can be checked
 * alongside the records left in the reminders map. A fire date arrives as RFC 3339 text and is
 * parsed to a UTC instant, then stored under its id, replacing any earlier record with that id.
 * get_pending_reminders and the fixture's stored helpers read that map back. Further cases cover
 * expiry during restore at an exact instant, a lock that cannot be taken, bad date texts, and a
 * console that blocks its writes.
 */
#include "reminders/reminder_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "fakes/stalled_stream.h"
#include "reminders/reminder_test_support.h"

namespace q7::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class ReminderCommandsTest : public ReminderFixture {
 protected:
  // Runs a command with standard output captured into `out`.
  template <class F>
  auto quietly(F&& command) {
    ::testing::internal::CaptureStdout();
    // The command runs between the start and the end of the capture, so only its own output is
    // collected. The result is returned unchanged.
    auto result = command();
    // Split on newlines, so each element is one log line without its line break.
    out = lines_of(::testing::internal::GetCapturedStdout());
    return result;
  }
  // Replaced by every quietly call, so it always holds the lines of the most recent command only.
  std::vector<std::string> out;
};

TEST_F(ReminderCommandsTest, ScheduleStoresTheUtcInstantAndLogsIt) {
  // The local time 10:00 at +02:00 must be stored as 08:00 UTC.
  auto input = reminder_input("rem_1", "2025-06-01T10:00:00+02:00", every("daily"));
  input.reminder_text = "Stretch";
  // before and after bracket the call, so created_at must fall between them.
  const UtcTime before = utc_now();
  auto id = quietly([&] { return schedule_reminder(*app, input); });
  const UtcTime after = utc_now();

  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, "rem_1");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "[schedule_reminder] ID: rem_1");
  EXPECT_EQ(out[1], "[schedule_reminder] Task: Task rem_1");
  // The fire time is in the past, so the seconds count is negative and is logged as "in -N
  // seconds".
  EXPECT_THAT(
      out[2],
      MatchesRegex(
          R"(\[schedule_reminder\] Fire at: 2025-06-01 08:00:00 UTC \(in -[0-9]+ seconds\))"));
  // The log shows the map size before and after the insert.
  EXPECT_EQ(out[3], "[schedule_reminder] Stored. Total reminders: 0 -> 1");

  auto record = stored("rem_1");
  ASSERT_TRUE(record);
  EXPECT_EQ(format_utc(record->fire_date), "2025-06-01T08:00:00Z");
  EXPECT_EQ(record->task_client_id, "task-rem_1");
  EXPECT_EQ(record->reminder_text, "Stretch");
  EXPECT_EQ(record->recurrence, every("daily"));
  EXPECT_GE(record->created_at, before);
  EXPECT_LE(record->created_at, after);
  // Scheduling alone emits no app events.
  EXPECT_TRUE(app->emitted().empty());
}

TEST_F(ReminderCommandsTest, ScheduleLogsWholeSecondsUntilTheFireTime) {
  struct Case {
    std::int64_t offset_seconds;
    std::string expected;
  };
  // Taken just before the command, so the true difference is a little less.
  for (const Case& c : {Case{120, "119"}, Case{-60, "-60"}}) {
    // The offset is applied to the current time, and the command measures a little later. From the
    // expected values, whole seconds are cut toward zero: about 119.99 s becomes 119, and about
    // -60.01 s becomes -60.
    const std::string fire = format_utc(add_seconds(utc_now(), c.offset_seconds));
    ASSERT_TRUE(quietly([&] { return schedule_reminder(*app, reminder_input("r", fire)); }).ok());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_THAT(out[2], HasSubstr("(in " + c.expected + " seconds)")) << fire;
  }
}

TEST_F(ReminderCommandsTest, SchedulingTheSameIdReplacesTheRecord) {
  ASSERT_TRUE(quietly([&] {
                return schedule_reminder(*app, reminder_input("same", "2030-01-01T00:00:00Z"));
              }).ok());
  // out.back() is the fourth log line, the store summary.
  EXPECT_EQ(out.back(), "[schedule_reminder] Stored. Total reminders: 0 -> 1");
  auto second = reminder_input("same", "2031-01-01T00:00:00Z");
  second.task_text = "Second";
  ASSERT_TRUE(quietly([&] { return schedule_reminder(*app, second); }).ok());
  // Reusing an id replaces the record, so the count stays at 1 -> 1.
  EXPECT_EQ(out.back(), "[schedule_reminder] Stored. Total reminders: 1 -> 1");

  auto pending = get_pending_reminders(*app);
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].task_text, "Second");
  EXPECT_EQ(format_utc((*pending)[0].fire_date), "2031-01-01T00:00:00Z");
  EXPECT_TRUE(app->emitted().empty());
}

TEST_F(ReminderCommandsTest, ScheduleRefusesATextWithoutZoneAndStoresNothing) {
  auto result =
      quietly([&] { return schedule_reminder(*app, reminder_input("r", "2025-06-01T10:00:00")); });
  ASSERT_FALSE(result.ok());
  // A text with no zone fails to parse before the first log line is written, so out stays empty
  // and nothing is stored.
  EXPECT_THAT(result.error(), MatchesRegex("Invalid fire_date format: .+"));
  EXPECT_THAT(out, IsEmpty());
  EXPECT_EQ(stored_count(), 0u);
}

TEST_F(ReminderCommandsTest, PastReminderFiresAtTheNextTick) {
  const std::string minute_ago = format_utc(add_seconds(utc_now(), -60));
  ASSERT_TRUE(
      quietly([&] { return schedule_reminder(*app, reminder_input("late", minute_ago)); }).ok());
  // A tick at the current time, after a fire date a minute past, fires the one-time reminder and
  // then completes it, in that order.
  quietly([&] { return tick(utc_now()); });
  EXPECT_THAT(event_names(), ElementsAre("reminder-fired", "reminder-completed"));
}

TEST_F(ReminderCommandsTest, CancelRemovesWithoutEventsAndReportsUnknownIds) {
  store(stored_reminder("a", at("2030-01-01T00:00:00Z")));

  // An unknown id gives an error that names it and logs nothing.
  auto missing = quietly([&] { return cancel_reminder(*app, "rem_missing"); });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Reminder not found: rem_missing");
  EXPECT_THAT(out, IsEmpty());

  auto cancelled = quietly([&] { return cancel_reminder(*app, "a"); });
  EXPECT_TRUE(cancelled.ok());
  EXPECT_THAT(out, ElementsAre("Reminder cancelled: a"));
  EXPECT_EQ(stored_count(), 0u);
  EXPECT_TRUE(app->emitted().empty());

  // Ids are compared exactly.
  store(stored_reminder("Case", at("2030-01-01T00:00:00Z")));
  // A different case does not match, and the record with id "Case" stays in the store.
  EXPECT_FALSE(quietly([&] { return cancel_reminder(*app, "case"); }).ok());
  EXPECT_EQ(stored_count(), 1u);
}

TEST_F(ReminderCommandsTest, PendingListsDeepCopiesOfEveryRecord) {
  auto empty = quietly([&] { return get_pending_reminders(*app); });
  ASSERT_TRUE(empty.ok());
  EXPECT_THAT(*empty, IsEmpty());
  EXPECT_THAT(out, IsEmpty());

  store(stored_reminder("a", at("2030-01-01T00:00:00Z")));
  store(stored_reminder("b", at("2030-01-02T00:00:00Z"), every("weekly")));
  auto pending = get_pending_reminders(*app);
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->size(), 2u);
  for (auto& reminder : *pending) {
    // Each returned record equals its stored record, but changing the returned one must not change
    // the store. So the list holds copies.
    EXPECT_EQ(stored(reminder.id), reminder);
    reminder.task_text = "changed";
  }
  EXPECT_EQ(stored("a")->task_text, "Task a");
}

// One restore scenario: the inputs, either the expected count or an error pattern, the ids left in
// the store afterwards, and the full expected log.
struct RestoreCase {
  std::string name;
  std::vector<ReminderInput> inputs;
  std::optional<std::uint64_t> count;  // none: an error
  std::string error;
  std::vector<std::string> stored_ids;
  std::vector<std::string> log;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RestoreCase& c, std::ostream* os) {
  *os << c.name;
}

class RestoreTest : public ReminderCommandsTest,
                    public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, StoresWhatIsStillToFire) {
  const RestoreCase& c = GetParam();
  auto result = quietly([&] { return restore_reminders(*app, c.inputs); });
  if (c.count) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, *c.count);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), MatchesRegex(c.error));
  }
  auto pending = get_pending_reminders(*app);
  ASSERT_TRUE(pending.ok());
  std::vector<std::string> ids;
  for (auto& reminder : *pending) ids.push_back(reminder.id);
  // Compared without order, since the order of the pending list is not fixed here.
  EXPECT_THAT(ids, ::testing::UnorderedElementsAreArray(c.stored_ids));
  EXPECT_EQ(out, c.log);
}

// Far enough ahead of, and behind, the clock when the test runs that expiry never depends on the
// moment of the run.
const std::string kFuture = "2999-01-01T00:00:00Z";
const std::string kPast = "2020-01-01T00:00:00Z";

// Together the cases show the following. Any recurrence, even "none", keeps a past reminder. The
// count is the number of inputs restored, not of distinct ids, and a later input replaces an
// earlier one with the same id. The first bad date ends the call with an error, keeps the records
// stored before it, and writes no summary line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"Empty",
                    {},
                    0,
                    "",
                    {},
                    {"[restore_reminders] Restored 0 reminders to native scheduler"}},
        RestoreCase{"FutureAndRecurringKeptExpiredLeftOut",
                    {reminder_input("future", kFuture), reminder_input("expired", kPast),
                     reminder_input("daily", kPast, every("daily")),
                     reminder_input("none", kPast, every("none"))},
                    3,
                    "",
                    {"future", "daily", "none"},
                    {"[restore_reminders] Skipping expired reminder: expired",
                     "[restore_reminders] Restored 3 reminders to native scheduler"}},
        RestoreCase{"DuplicatesCountTwiceAndKeepOne",
                    {reminder_input("dup", kFuture), reminder_input("dup", "2998-01-01T00:00:00Z")},
                    2,
                    "",
                    {"dup"},
                    {"[restore_reminders] Restored 2 reminders to native scheduler"}},
        RestoreCase{"StopsAtTheFirstBadDateKeepingWhatCameBefore",
                    {reminder_input("first", kFuture), reminder_input("second", "2025-06-01"),
                     reminder_input("third", kFuture)},
                    std::nullopt,
                    "Invalid fire_date format for second: .+",
                    {"first"},
                    {}}),
    [](const auto& info) { return info.param.name; });

// Restore overwrites the record already stored under "a". The ".5" fraction is printed back as
// ".500". An empty reminder_text is kept as "" and not turned into null.
TEST_F(ReminderCommandsTest, RestoreTakesTheLatestRecordUnderAnId) {
  store(stored_reminder("a", at("2030-01-01T00:00:00Z")));
  auto input = reminder_input("a", "2031-05-05T05:05:05.5Z", every("monthly"));
  input.reminder_text = "";
  ASSERT_TRUE(quietly([&] { return restore_reminders(*app, {input}); }).ok());
  auto record = stored("a");
  ASSERT_TRUE(record);
  EXPECT_EQ(format_utc(record->fire_date), "2031-05-05T05:05:05.500Z");
  EXPECT_EQ(record->reminder_text, "");
  EXPECT_EQ(record->recurrence, every("monthly"));
}

// At the edge: a one-time reminder due exactly now has expired; one a nanosecond
// later has not; a recurring one is kept either way.
TEST_F(ReminderCommandsTest, RestoreAtTheEdgeOfExpiry) {
  // at-now-offset is 10:00:00.5 at +02:00, which is the same instant as now. Like at-now, it must
  // be skipped.
  const UtcTime now = at("2025-06-01T08:00:00.5Z");
  const std::vector<ReminderInput> inputs = {
      reminder_input("at-now", "2025-06-01T08:00:00.500Z"),
      reminder_input("at-now-offset", "2025-06-01T10:00:00.5+02:00"),
      reminder_input("a-nanosecond-later", "2025-06-01T08:00:00.500000001Z"),
      reminder_input("a-nanosecond-before", "2025-06-01T08:00:00.499999999Z"),
      reminder_input("recurring-at-now", "2025-06-01T08:00:00.5Z", every("none")),
  };
  // restore_reminders_at takes the current instant as an argument, so this boundary does not
  // depend on the clock. A one-time fire date equal to or before now is skipped; one 1 ns later is
  // kept. That gives a count of 2 with the recurring one.
  auto restored = quietly([&] { return restore_reminders_at(*app, inputs, now); });
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, 2u);
  EXPECT_TRUE(stored("a-nanosecond-later"));
  EXPECT_TRUE(stored("recurring-at-now"));
  EXPECT_EQ(stored_count(), 2u);
  EXPECT_THAT(out, ElementsAre("[restore_reminders] Skipping expired reminder: at-now",
                               "[restore_reminders] Skipping expired reminder: at-now-offset",
                               "[restore_reminders] Skipping expired reminder: a-nanosecond-before",
                               "[restore_reminders] Restored 2 reminders to native scheduler"));
}

TEST_F(ReminderCommandsTest, BrokenLockFailsEveryCommand) {
  // After this, every lock() on the reminders fails.
  state->reminders.mark_broken();
  const std::string kBroken = "Failed to access reminders state";
  auto scheduled =
      quietly([&] { return schedule_reminder(*app, reminder_input("a", "2030-01-01T00:00:00Z")); });
  EXPECT_EQ(scheduled.error(), kBroken);
  // The first three lines come before the store is locked.
  EXPECT_EQ(out.size(), 3u);
  // cancel writes nothing when the lock fails.
  EXPECT_EQ(quietly([&] { return cancel_reminder(*app, "a"); }).error(), kBroken);
  EXPECT_THAT(out, IsEmpty());
  EXPECT_EQ(quietly([&] { return get_pending_reminders(*app); }).error(), kBroken);
  // restore takes the lock before any line is written, so a failed lock leaves the output empty.
  auto restored = quietly([&] { return restore_reminders(*app, {reminder_input("a", kFuture)}); });
  EXPECT_EQ(restored.error(), kBroken);
  EXPECT_THAT(out, IsEmpty());
}

TEST_F(ReminderCommandsTest, ShowNotificationPassesTextsOnAndReportsFailures) {
  // Empty title and body are passed on as they are. show_notification logs nothing and does not
  // play the sound.
  auto shown = quietly([&] { return show_notification(*app, "", ""); });
  EXPECT_TRUE(shown.ok());
  EXPECT_THAT(out, IsEmpty());
  EXPECT_THAT(notifier->shown(), ElementsAre(ShownNotification{"", ""}));
  EXPECT_EQ(sound->plays, 0);

  notifier->fail_with("server gone");
  auto failed = show_notification(*app, "T", "B");
  ASSERT_FALSE(failed.ok());
  // A notifier failure is reported with a "Failed to show notification: " prefix in front of its
  // message.
  EXPECT_EQ(failed.error(), "Failed to show notification: server gone");

  // Both permission calls answer true with the fixture's services.
  EXPECT_TRUE(check_notification_permission(*app));
  EXPECT_TRUE(request_notification_permission(*app));
}

struct BadDateCase {
  std::string name;
  std::string text;
};

void PrintTo(const BadDateCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class BadFireDateTest : public ReminderCommandsTest,
                        public ::testing::WithParamInterface<BadDateCase> {};

// The same text must be refused by schedule and by restore. The messages differ: restore names the
// id. Neither call may store anything.
TEST_P(BadFireDateTest, IsRefusedWithTheParsersMessage) {
  const BadDateCase& c = GetParam();
  auto scheduled = quietly([&] { return schedule_reminder(*app, reminder_input("r", c.text)); });
  ASSERT_FALSE(scheduled.ok()) << c.text;
  EXPECT_THAT(scheduled.error(), MatchesRegex("Invalid fire_date format: .+"));
  EXPECT_THAT(out, IsEmpty());
  auto restored = quietly([&] { return restore_reminders(*app, {reminder_input("r", c.text)}); });
  ASSERT_FALSE(restored.ok());
  EXPECT_THAT(restored.error(), MatchesRegex("Invalid fire_date format for r: .+"));
  EXPECT_EQ(stored_count(), 0u);
}

// Every text here must be refused. The range cases include ones such as February 30 and an offset
// of +24:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFireDateTest,
    ::testing::Values(BadDateCase{"Empty", ""}, BadDateCase{"NoZone", "2025-06-01T10:00:00"},
                      BadDateCase{"DateOnly", "2025-06-01"},
                      BadDateCase{"YearTenThousand", "10000-01-01T00:00:00Z"},
                      BadDateCase{"MonthThirteen", "2025-13-01T00:00:00Z"},
                      BadDateCase{"FebruaryThirtieth", "2025-02-30T00:00:00Z"},
                      BadDateCase{"HourTwentyFourMinuteSixty", "2025-06-01T24:60:00Z"},
                      BadDateCase{"OffsetOutOfRange", "2025-06-01T10:00:00+24:00"},
                      BadDateCase{"TrailingText", "2025-06-01T10:00:00Zjunk"},
                      BadDateCase{"EmptyFraction", "2025-06-01T10:00:00.Z"}),
    [](const auto& info) { return info.param.name; });

// A seconds field of 60 on the last second of 2016 is stored as 2017-01-01T00:00:00Z, the first
// second of the next minute.
TEST_F(ReminderCommandsTest, LeapSecondIsTheNextMinutesFirstSecond) {
  auto scheduled =
      quietly([&] { return schedule_reminder(*app, reminder_input("r", "2016-12-31T23:59:60Z")); });
  ASSERT_TRUE(scheduled.ok()) << scheduled.error();
  EXPECT_EQ(format_utc(stored("r")->fire_date), "2017-01-01T00:00:00Z");
}

// Only nine fractional digits are kept. The rest are read but dropped, giving .123456789.
TEST_F(ReminderCommandsTest, LongFractionIsCutToNanoseconds) {
  auto input =
      reminder_input("r", "2025-06-01T10:00:00.1234567890123456789012345678901234567890+00:00");
  auto scheduled = quietly([&] { return schedule_reminder(*app, input); });
  ASSERT_TRUE(scheduled.ok()) << scheduled.error();
  EXPECT_EQ(format_utc(stored("r")->fire_date), "2025-06-01T10:00:00.123456789Z");
}

// A console that stalls (a full pipe) holds up the command that logs, never the
// store: the scheduler and the other commands still get the lock. (Commands whose
// first line comes before the lock stall there; these two log first with it held.)
TEST_F(ReminderCommandsTest, LogLinesAreWrittenWithTheStoreUnlocked) {
  // Gives cancel a record to remove, so it reaches its log line.
  store(stored_reminder("keep", at("2030-01-01T00:00:00Z")));
  const std::function<void()> commands[] = {
      [&] { (void)cancel_reminder(*app, "keep"); },
      [&] { (void)restore_reminders(*app, {reminder_input("b", "2001-01-01T00:00:00Z")}); },
  };
  for (const auto& command : commands) {
    // Writes to standard output block until release(), like a full pipe.
    StalledStream stalled(STDOUT_FILENO);
    std::thread caller(command);
    // The sleep gives the caller time to reach its blocked log write.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // now blocked in a write
    // A second thread tries to take the lock while the caller is stuck writing. If that finishes
    // within 2 s, the store was not held during the write.
    auto locked =
        std::async(std::launch::async, [&] { return state->reminders.lock().has_value(); });
    const bool free = locked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Released before join, because the caller cannot finish its write, and so join would never
    // return, while the stream is stalled.
    stalled.release();
    caller.join();
    EXPECT_TRUE(free) << "the store stayed locked while the command logged";
    // has_value() is true only when the lock was actually taken.
    EXPECT_TRUE(locked.get());
  }
}

}  // namespace
}  // namespace q7::testing
