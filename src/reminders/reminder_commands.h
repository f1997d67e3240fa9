#pragma once
// Bodies of the reminder and notification commands; the dispatcher decodes their
// arguments and encodes their replies.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "framework/app_handle.h"
#include "shell_core/records.h"

namespace q7 {

Result<std::string> schedule_reminder(fw::AppHandle& app, const ReminderInput& reminder);
Result<void> cancel_reminder(fw::AppHandle& app, const std::string& reminder_id);
Result<std::vector<ScheduledReminder>> get_pending_reminders(fw::AppHandle& app);
Result<std::uint64_t> restore_reminders(fw::AppHandle& app,
                                        const std::vector<ReminderInput>& reminders);
// The same at a given time ("now"), for the edge of expiry.
Result<std::uint64_t> restore_reminders_at(fw::AppHandle& app,
                                           const std::vector<ReminderInput>& reminders,
                                           UtcTime now);
Result<void> show_notification(fw::AppHandle& app, const std::string& title,
                               const std::string& body);
bool check_notification_permission(fw::AppHandle& app);
bool request_notification_permission(fw::AppHandle& app);

}  // namespace q7
