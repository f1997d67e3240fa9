#include "reminders/scheduler_tick.h"

#include <string>
#include <vector>

#include "common/log.h"
#include "reminders/recurrence.h"
#include "shell_core/shell_events.h"

namespace q7 {
namespace {

const std::string& reminder_text(const ScheduledReminder& reminder) {
  // An empty reminder text is still the reminder's own text.
  return reminder.reminder_text ? *reminder.reminder_text : reminder.task_text;
}

// Advances or removes what is stored under the fired reminder's id now (it may have
// been replaced or cancelled since it was collected). Returns whether the reminder
// is completed; a broken lock leaves it stored as it is. Periods missed while the
// program was closed were covered by this one firing: the reminder moves on to its
// first occurrence after the tick, keeping its time of day.
bool advance_fired(AppState& state, const std::string& id, UtcTime tick_time) {
  auto store = state.reminders.lock();
  if (!store) return false;
  auto it = (*store)->find(id);
  if (it == (*store)->end()) return false;
  ScheduledReminder& stored = it->second;
  std::optional<UtcTime> next;
  if (stored.recurrence) next = next_fire_time(*stored.recurrence, stored.fire_date);
  while (next && *next <= tick_time) next = next_fire_time(*stored.recurrence, *next);
  if (next && stored.recurrence->end_date && *stored.recurrence->end_date < *next) {
    next.reset();
  }
  if (!next) {
    (*store)->erase(it);
    return true;
  }
  stored.fire_date = *next;
  return false;
}

void fire(AppState& state, const ScheduledReminder& reminder, UtcTime tick_time,
          TickServices& services) {
  const std::string& text = reminder_text(reminder);
  log_line("Attempting to show notification for reminder: " + reminder.id + " - " + text);
  services.sound.play_notification_sound();
  auto shown = services.notifier.show(kReminderNotificationTitle, text);
  if (shown) {
    log_line("Notification shown successfully for: " + reminder.id);
  } else {
    log_error_line("Failed to show notification: " + shown.error());
  }
  auto emitted = events::emit_reminder_fired(services.events, reminder);
  if (emitted) {
    log_line("Event emitted for reminder: " + reminder.id);
  } else {
    log_error_line("Failed to emit reminder event: " + emitted.error());
  }
  log_line("Reminder fired: " + reminder.id + " - " + text);

  if (!advance_fired(state, reminder.id, tick_time)) return;
  auto completed = events::emit_reminder_completed(services.events, reminder.id);
  if (completed) {
    log_line("Completion event emitted for reminder: " + reminder.id);
  } else {
    log_error_line("Failed to emit completion event: " + completed.error());
  }
}

}  // namespace

TickOutcome run_scheduler_tick(AppState& state, std::uint64_t tick_number, UtcTime tick_time,
                               TickServices services) {
  TickOutcome outcome;
  std::vector<ScheduledReminder> due;
  {
    // Copies only: the slow work below runs without the lock.
    auto store = state.reminders.lock();
    if (store) {
      outcome.total = (*store)->size();
      for (const auto& [id, reminder] : **store) {
        if (reminder.fire_date <= tick_time) due.push_back(reminder);
      }
    }
  }
  outcome.due = due.size();
  if (tick_number % 6 == 0 || outcome.total != 0) {
    log_line("[Scheduler] Check #" + std::to_string(tick_number) + ": " +
             std::to_string(outcome.total) + " total reminders, " + std::to_string(outcome.due) +
             " due now");
  }
  for (const ScheduledReminder& reminder : due) fire(state, reminder, tick_time, services);
  return outcome;
}

}  // namespace q7
