/*
 * Runs the reminder commands over AppState's reminder map, keyed by reminder id: scheduling and
 * restoring insert records, cancelling erases them, and listing copies them out. Each command
 * takes the map's lock through lock_store, which gives none when no AppState is managed. Log lines
 * are written only after the lock's scope has ended. Notifications go to the managed Notifier, and
 * both permission queries answer true.
 */
#include "reminders/reminder_commands.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/log.h"
#include "common/time.h"
#include "platform/notifier.h"
#include "shell_core/app_state.h"

namespace q7 {
namespace {

constexpr const char* kStateUnavailable = "Failed to access reminders state";

// Whole seconds from `from` to `to`, truncated toward zero.
std::int64_t whole_seconds_between(UtcTime from, UtcTime to) {
  // Borrows across the nanosecond field so the result truncates toward zero: from 10.9 s to 12.1 s
  // the raw parts are 2 s and -0.8 s, giving 1; the reverse gives -1.
  std::int64_t seconds = to.seconds - from.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(to.nanos) - from.nanos;
  if (seconds > 0 && nanos < 0) --seconds;
  if (seconds < 0 && nanos > 0) ++seconds;
  return seconds;
}

// "2025-06-01 08:00:00 UTC": the record's time form with a blank and a zone name.
std::string log_time(UtcTime time) {
  std::string text = format_utc(time);
  if (auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text + " UTC";
}

// created_at is the time of scheduling or restoring, not a time supplied by the caller.
ScheduledReminder make_record(const ReminderInput& input, UtcTime fire_date, UtcTime now) {
  return ScheduledReminder{.id = input.id,
                           .task_client_id = input.task_client_id,
                           .task_text = input.task_text,
                           .reminder_text = input.reminder_text,
                           .fire_date = fire_date,
                           .recurrence = input.recurrence,
                           .created_at = now};
}

using Store = decltype(std::declval<AppState&>().reminders.lock());

// The lock lasts as long as the caller keeps the returned value.
Store lock_store(fw::AppHandle& app) {
  auto state = app.state<AppState>();
  if (!state) return std::nullopt;
  return state->reminders.lock();
}

}  // namespace

Result<std::string> schedule_reminder(fw::AppHandle& app, const ReminderInput& reminder) {
  const UtcTime now = utc_now();
  // The date is parsed before anything is logged or stored, so bad input leaves the map untouched.
  auto fire_date = parse_rfc3339(reminder.fire_date);
  if (!fire_date) return make_error("Invalid fire_date format: " + fire_date.error());
  log_line("[schedule_reminder] ID: " + reminder.id);
  log_line("[schedule_reminder] Task: " + reminder.task_text);
  log_line("[schedule_reminder] Fire at: " + log_time(*fire_date) + " (in " +
           std::to_string(whole_seconds_between(now, *fire_date)) + " seconds)");
  ScheduledReminder record = make_record(reminder, *fire_date, now);

  std::size_t before = 0, after = 0;
  {
    // Logging waits on a stream that may be slow: never with the store locked.
    auto store = lock_store(app);
    if (!store) return make_error(kStateUnavailable);
    // The sizes are read under the lock so the log matches this insert; they are equal when the id
    // already existed, since insert_or_assign replaces the record.
    before = (*store)->size();
    (*store)->insert_or_assign(record.id, std::move(record));
    after = (*store)->size();
  }
  log_line("[schedule_reminder] Stored. Total reminders: " + std::to_string(before) + " -> " +
           std::to_string(after));
  return reminder.id;
}

Result<void> cancel_reminder(fw::AppHandle& app, const std::string& reminder_id) {
  {
    auto store = lock_store(app);
    if (!store) return make_error(kStateUnavailable);
    // erase returns how many records it removed, so zero means the id was never stored.
    if ((*store)->erase(reminder_id) == 0) return make_error("Reminder not found: " + reminder_id);
  }
  log_line("Reminder cancelled: " + reminder_id);
  return success();
}

Result<std::vector<ScheduledReminder>> get_pending_reminders(fw::AppHandle& app) {
  auto store = lock_store(app);
  if (!store) return make_error(kStateUnavailable);
  std::vector<ScheduledReminder> pending;
  pending.reserve((*store)->size());
  // Records are copied while the lock is held, so the result stays valid after release; their
  // order is the map's iteration order.
  for (const auto& [id, reminder] : **store) pending.push_back(reminder);
  return pending;
}

Result<std::uint64_t> restore_reminders(fw::AppHandle& app,
                                        const std::vector<ReminderInput>& reminders) {
  // Takes the current time; restore_reminders_at takes it as an argument so a fixed time can be
  // passed.
  return restore_reminders_at(app, reminders, utc_now());
}

Result<std::uint64_t> restore_reminders_at(fw::AppHandle& app,
                                           const std::vector<ReminderInput>& reminders,
                                           UtcTime now) {
  std::uint64_t restored = 0;
  // Skipped ids are held as pointers into reminders, which outlives this call, so they can be
  // logged after the lock is released.
  std::vector<const std::string*> skipped;
  std::optional<std::string> failure;
  {
    auto store = lock_store(app);
    if (!store) return make_error(kStateUnavailable);
    for (const ReminderInput& input : reminders) {
      auto fire_date = parse_rfc3339(input.fire_date);
      if (!fire_date) {
        // What was stored before the bad date stays stored.
        failure = "Invalid fire_date format for " + input.id + ": " + fire_date.error();
        break;
      }
      // A reminder is kept when its date is still ahead, or when it recurs, even if the date has
      // passed. A one-time reminder due at or before now is skipped, and a repeated id replaces
      // the earlier record.
      if (*fire_date > now || input.recurrence) {
        (*store)->insert_or_assign(input.id, make_record(input, *fire_date, now));
        ++restored;
      } else {
        skipped.push_back(&input.id);
      }
    }
  }
  for (const std::string* id : skipped)
    log_line("[restore_reminders] Skipping expired reminder: " + *id);
  // On a bad date the skipped ids are still logged, but no count is returned, and the error names
  // the offending reminder's id.
  if (failure) return make_error(*failure);
  log_line("[restore_reminders] Restored " + std::to_string(restored) +
           " reminders to native scheduler");
  return restored;
}

Result<void> show_notification(fw::AppHandle& app, const std::string& title,
                               const std::string& body) {
  auto notifier = app.state<platform::Notifier>();
  if (!notifier) return make_error("Failed to show notification: notifications are not available");
  auto shown = notifier->show(title, body);
  if (!shown) return make_error("Failed to show notification: " + shown.error());
  return success();
}

bool check_notification_permission(fw::AppHandle&) {
  return true;
}

bool request_notification_permission(fw::AppHandle&) {
  return true;
}

}  // namespace q7
