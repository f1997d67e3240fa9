#pragma once
// The object readers over an explicit member list. A parsed Json object holds each
// key once; a member list can hold one twice, which is how the duplicate-key rule
// is reached (and tested).
#include <string>
#include <utility>
#include <vector>

#include "shell_core/records.h"

namespace q7 {

using JsonMembers = std::vector<std::pair<std::string, Json>>;

// Members are visited in the byte order of their keys, equal keys in list order.
Result<ReminderInput> read_reminder_input_members(const JsonMembers& members);
Result<RecurrenceRule> read_recurrence_rule_members(const JsonMembers& members);

}  // namespace q7
