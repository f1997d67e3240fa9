#pragma once
// The records that cross the border between page and shell, and their JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_describe.h"
#include "common/result.h"
#include "common/time.h"

namespace q7 {

struct RecurrenceRule {
  std::string frequency;
  std::optional<std::vector<std::int32_t>> custom_days;
  std::optional<UtcTime> end_date;
  bool operator==(const RecurrenceRule&) const = default;
};

struct ReminderInput {
  std::string id;
  std::string task_client_id;
  std::string task_text;
  std::optional<std::string> reminder_text;
  std::string fire_date;  // parsed by the command that uses it
  std::optional<RecurrenceRule> recurrence;
  bool operator==(const ReminderInput&) const = default;
};

struct ScheduledReminder {
  std::string id;
  std::string task_client_id;
  std::string task_text;
  std::optional<std::string> reminder_text;
  UtcTime fire_date;
  std::optional<RecurrenceRule> recurrence;
  UtcTime created_at;
  bool operator==(const ScheduledReminder&) const = default;
};

struct HotkeyConflict {
  bool has_conflict = false;
  std::string conflict_type;
  std::string message;
};

// Readers: the record, or the JSON reader's reason text.
Result<ReminderInput> read_reminder_input(const Json& value);
Result<RecurrenceRule> read_recurrence_rule(const Json& value);

// Writers: members in their fixed order, absent values as null.
OrderedJson to_json(const RecurrenceRule& rule);
OrderedJson to_json(const ScheduledReminder& reminder);
OrderedJson to_json(const HotkeyConflict& conflict);

}  // namespace q7
