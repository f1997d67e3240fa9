#pragma once
// The command dispatcher: the commands the page calls by name, with their
// argument decoding and reply encoding. The bodies live with their subsystems.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"
#include "hotkey_tray/hotkey_commands.h"
#include "main/open_external.h"
#include "reminders/reminder_commands.h"
#include "shell_core/records.h"

namespace q7 {

// Answers one command call of the page: the reply, with records in their fixed member
// order, or the error text for the page. A call that carried raw bytes instead of
// JSON arrives as a binary Json value.
Result<OrderedJson> dispatch_command(const std::string& name, const Json& args, fw::AppHandle& app);

// The bodies the dispatcher calls; tests put their own in place.
struct CommandBodies {
  std::function<Result<void>(fw::AppHandle&, const std::string&)> open_external = q7::open_external;
  std::function<Result<std::string>(fw::AppHandle&, const std::string&)> register_hotkey =
      q7::register_hotkey;
  std::function<std::optional<std::string>(fw::AppHandle&)> get_current_hotkey =
      q7::get_current_hotkey;
  std::function<OrderedJson(fw::AppHandle&)> get_hotkey_binding = q7::get_hotkey_binding;
  std::function<bool(fw::AppHandle&, const std::string&)> test_hotkey = q7::test_hotkey;
  std::function<HotkeyConflict(const std::string&)> check_hotkey_conflicts =
      q7::check_hotkey_conflicts;
  std::function<void(fw::AppHandle&)> start_hotkey_recording = q7::start_hotkey_recording;
  std::function<void(fw::AppHandle&)> stop_hotkey_recording = q7::stop_hotkey_recording;
  std::function<Result<void>(fw::AppHandle&)> show_hotkey_dialog = q7::show_hotkey_dialog;
  std::function<Result<std::string>(fw::AppHandle&, const ReminderInput&)> schedule_reminder =
      q7::schedule_reminder;
  std::function<Result<void>(fw::AppHandle&, const std::string&)> cancel_reminder =
      q7::cancel_reminder;
  std::function<Result<std::vector<ScheduledReminder>>(fw::AppHandle&)> get_pending_reminders =
      q7::get_pending_reminders;
  std::function<Result<std::uint64_t>(fw::AppHandle&, const std::vector<ReminderInput>&)>
      restore_reminders = q7::restore_reminders;
  std::function<Result<void>(fw::AppHandle&, const std::string&, const std::string&)>
      show_notification = q7::show_notification;
  std::function<bool(fw::AppHandle&)> check_notification_permission =
      q7::check_notification_permission;
  std::function<bool(fw::AppHandle&)> request_notification_permission =
      q7::request_notification_permission;
};

Result<OrderedJson> dispatch_command_with(const CommandBodies& bodies, const std::string& name,
                                          const Json& args, fw::AppHandle& app);

}  // namespace q7
