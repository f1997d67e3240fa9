// Stand-in bodies until the reminder store lands.
#include "reminders/reminder_commands.h"

namespace q7 {
namespace {
Error not_ready() {
  return make_error("Reminders are not available yet");
}
}  // namespace

Result<std::string> schedule_reminder(fw::AppHandle&, const ReminderInput&) {
  return not_ready();
}
Result<void> cancel_reminder(fw::AppHandle&, const std::string&) {
  return not_ready();
}
Result<std::vector<ScheduledReminder>> get_pending_reminders(fw::AppHandle&) {
  return not_ready();
}
Result<std::uint64_t> restore_reminders(fw::AppHandle&, const std::vector<ReminderInput>&) {
  return not_ready();
}
Result<void> show_notification(fw::AppHandle&, const std::string&, const std::string&) {
  return not_ready();
}
bool check_notification_permission(fw::AppHandle&) {
  return true;
}
bool request_notification_permission(fw::AppHandle&) {
  return true;
}

}  // namespace q7
