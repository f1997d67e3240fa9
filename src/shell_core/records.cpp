/*
 * Reads ReminderInput and RecurrenceRule from JSON, and writes scheduled reminders, rules and
 * hotkey conflicts back as ordered JSON objects. Input may be an object keyed by field name or a
 * positional array. Object input is first turned into a byte-ordered list of borrowed key/value
 * pointers: a parsed object gives this directly, and an explicit member list gets it by a stable
 * sort. Both paths therefore visit keys the same way and report the same first error. Each field
 * reader returns the value or an error string built from fixed expectation phrases, and the first
 * failure stops the whole read.
 */
#include "shell_core/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "shell_core/record_members.h"

namespace q7 {
namespace {

using Member = std::pair<std::string_view, const Json*>;

// Expectation phrases appended to type and length errors, e.g. a number where text belongs gives
// "invalid type: <described value>, expected a string".
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectI32 = "i32";
constexpr std::string_view kExpectReminderInput = "struct ReminderInput";
constexpr std::string_view kExpectRecurrenceRule = "struct RecurrenceRule";
constexpr std::string_view kExpectDateTime = "an RFC 3339 formatted date and time string";

Error invalid_type(const Json& value, std::string_view expected) {
  return make_error("invalid type: " + describe_json_value(value) + ", expected " +
                    std::string(expected));
}
// The array readers pass the index of the first missing element here, not the array size; only an
// overlong array reports its full size.
Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error("invalid length " + std::to_string(length) + ", expected " +
                    std::string(expected));
}
Error missing_field(std::string_view key) {
  return make_error("missing field `" + std::string(key) + "`");
}
Error duplicate_field(std::string_view key) {
  return make_error("duplicate field `" + std::string(key) + "`");
}

// The pointers borrow from `members`, so the result must not outlive it. Stable sorting keeps
// equal keys in list order, so the second copy of a key is the one that meets a set seen flag and
// yields "duplicate field".
std::vector<Member> sorted_members(const JsonMembers& members) {
  std::vector<Member> sorted;
  sorted.reserve(members.size());
  for (const auto& [key, value] : members) sorted.emplace_back(key, &value);
  // std::string_view compares as unsigned bytes, which is the order wanted here.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  return sorted;
}

// Borrows from `object`; its keys are unique and already byte-ordered, so the member readers never
// see a duplicate through this path.
std::vector<Member> object_members(const Json& object) {
  std::vector<Member> members;
  members.reserve(object.size());
  // A Json object keeps its keys sorted by their bytes already.
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  return members;
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, kExpectString);
  return value.get<std::string>();
}

// Null means absent; any other non-string fails with the string expectation, so a number gives
// "expected a string".
Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_text(value);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Unsigned is tested first, so large non-negative values are compared as uint64 without going
// through int64. Example: 3000000000 exceeds 2147483647 and gives "invalid value ..., expected
// i32", while 1.5 is neither integer kind and gives "invalid type".
Result<std::int32_t> read_i32(const Json& value) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) {
      return make_error("invalid value: " + describe_json_value(value) + ", expected i32");
    }
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < kMin || number > kMax) {
      return make_error("invalid value: " + describe_json_value(value) + ", expected i32");
    }
    return static_cast<std::int32_t>(number);
  }
  return invalid_type(value, kExpectI32);
}

// Null is absent, unlike an empty array, which gives an empty list. Elements are read in order,
// and the first one that is not an i32 fails the whole list.
Result<std::optional<std::vector<std::int32_t>>> read_custom_days(const Json& value) {
  using Days = std::optional<std::vector<std::int32_t>>;
  if (value.is_null()) return Days();
  if (!value.is_array()) return invalid_type(value, kExpectSequence);
  std::vector<std::int32_t> days;
  days.reserve(value.size());
  for (const Json& element : value) {
    auto day = read_i32(element);
    if (!day) return make_error(day.error());
    days.push_back(*day);
  }
  return Days(std::move(days));
}

// Only strings reach the lenient parser, and its error text is passed through unchanged.
Result<std::optional<UtcTime>> read_end_date(const Json& value) {
  if (value.is_null()) return std::optional<UtcTime>();
  if (!value.is_string()) return invalid_type(value, kExpectDateTime);
  auto time = parse_lenient_datetime(value.get_ref<const std::string&>());
  if (!time) return make_error(time.error());
  return std::optional<UtcTime>(*time);
}

// Walks the members in byte order, so when both "customDays" and "frequency" are bad, the
// "customDays" error is reported ('c' sorts before 'f'). After the walk only a missing frequency
// is an error; customDays and endDate stay empty when absent.
Result<RecurrenceRule> read_rule_from_members(const std::vector<Member>& members) {
  RecurrenceRule rule;
  bool seen_frequency = false, seen_days = false, seen_end = false;
  for (const auto& [key, value] : members) {
    if (key == "frequency") {
      if (seen_frequency) return duplicate_field(key);
      seen_frequency = true;
      auto text = read_text(*value);
      if (!text) return make_error(text.error());
      rule.frequency = std::move(*text);
    } else if (key == "customDays") {
      if (seen_days) return duplicate_field(key);
      seen_days = true;
      auto days = read_custom_days(*value);
      if (!days) return make_error(days.error());
      rule.custom_days = std::move(*days);
    } else if (key == "endDate") {
      if (seen_end) return duplicate_field(key);
      seen_end = true;
      auto end = read_end_date(*value);
      if (!end) return make_error(end.error());
      rule.end_date = *end;
    }
  }
  if (!seen_frequency) return missing_field("frequency");
  return rule;
}

// Each element is read before the next length check, so a bad element is reported before a short
// array. Example: ["daily"] reads the frequency, then fails with "invalid length 1". Four elements
// fail with "invalid length 4, expected fewer elements in array" only after the first three parse.
Result<RecurrenceRule> read_rule_from_array(const Json& array) {
  constexpr std::string_view kExpectLength = "struct RecurrenceRule with 3 elements";
  RecurrenceRule rule;
  const std::size_t size = array.size();
  if (size < 1) return invalid_length(0, kExpectLength);
  auto frequency = read_text(array[0]);
  if (!frequency) return make_error(frequency.error());
  rule.frequency = std::move(*frequency);
  if (size < 2) return invalid_length(1, kExpectLength);
  auto days = read_custom_days(array[1]);
  if (!days) return make_error(days.error());
  rule.custom_days = std::move(*days);
  if (size < 3) return invalid_length(2, kExpectLength);
  auto end = read_end_date(array[2]);
  if (!end) return make_error(end.error());
  rule.end_date = *end;
  if (size > 3) return invalid_length(size, "fewer elements in array");
  return rule;
}

// Null gives no rule; an object or array is handed to read_recurrence_rule; anything else fails
// naming the rule struct.
Result<std::optional<RecurrenceRule>> read_optional_rule(const Json& value) {
  if (value.is_null()) return std::optional<RecurrenceRule>();
  if (!value.is_object() && !value.is_array()) return invalid_type(value, kExpectRecurrenceRule);
  auto rule = read_recurrence_rule(value);
  if (!rule) return make_error(rule.error());
  return std::optional<RecurrenceRule>(std::move(*rule));
}

// The four required text fields share read_required, and fire_date stays unparsed text here. A key
// that matches nothing leaves `step` successful, so unknown keys are skipped.
Result<ReminderInput> read_input_from_members(const std::vector<Member>& members) {
  ReminderInput input;
  // Declared order; the missing-field check walks the required ones in it.
  bool seen_id = false, seen_task_client_id = false, seen_task_text = false,
       seen_reminder_text = false, seen_fire_date = false, seen_recurrence = false;
  // Checks the seen flag before the value, so a repeated key fails as a duplicate whatever its
  // value holds.
  const auto read_required = [](std::string_view key, const Json& value, bool& seen,
                                std::string& field) -> Result<void> {
    if (seen) return duplicate_field(key);
    seen = true;
    auto text = read_text(value);
    if (!text) return make_error(text.error());
    field = std::move(*text);
    return success();
  };
  for (const auto& [key, value] : members) {
    Result<void> step = success();
    if (key == "id") {
      step = read_required(key, *value, seen_id, input.id);
    } else if (key == "task_client_id") {
      step = read_required(key, *value, seen_task_client_id, input.task_client_id);
    } else if (key == "task_text") {
      step = read_required(key, *value, seen_task_text, input.task_text);
    } else if (key == "fire_date") {
      step = read_required(key, *value, seen_fire_date, input.fire_date);
    } else if (key == "reminder_text") {
      // The optional fields accept null but still count as seen, so a second null copy is also a
      // duplicate.
      if (seen_reminder_text) return duplicate_field(key);
      seen_reminder_text = true;
      auto text = read_optional_text(*value);
      if (!text) return make_error(text.error());
      input.reminder_text = std::move(*text);
    } else if (key == "recurrence") {
      if (seen_recurrence) return duplicate_field(key);
      seen_recurrence = true;
      auto rule = read_optional_rule(*value);
      if (!rule) return make_error(rule.error());
      input.recurrence = std::move(*rule);
    }
    if (!step) return make_error(step.error());
  }
  // Example: an object lacking both id and fire_date reports only `id`, because the required
  // fields are checked in declared order.
  if (!seen_id) return missing_field("id");
  if (!seen_task_client_id) return missing_field("task_client_id");
  if (!seen_task_text) return missing_field("task_text");
  if (!seen_fire_date) return missing_field("fire_date");
  return input;
}

// The positional order is id, task_client_id, task_text, reminder_text, fire_date, recurrence,
// which is not the byte order that objects are read in.
Result<ReminderInput> read_input_from_array(const Json& array) {
  constexpr std::string_view kExpectLength = "struct ReminderInput with 6 elements";
  ReminderInput input;
  const std::size_t size = array.size();
  // The three leading text fields are filled through pointers, so one loop checks both length and
  // type for each.
  std::string* const texts[] = {&input.id, &input.task_client_id, &input.task_text};
  for (std::size_t i = 0; i < 3; ++i) {
    // With size 2 the loop reads elements 0 and 1, then fails here with "invalid length 2".
    if (size <= i) return invalid_length(i, kExpectLength);
    auto text = read_text(array[i]);
    if (!text) return make_error(text.error());
    *texts[i] = std::move(*text);
  }
  if (size <= 3) return invalid_length(3, kExpectLength);
  auto reminder_text = read_optional_text(array[3]);
  if (!reminder_text) return make_error(reminder_text.error());
  input.reminder_text = std::move(*reminder_text);
  if (size <= 4) return invalid_length(4, kExpectLength);
  auto fire_date = read_text(array[4]);
  if (!fire_date) return make_error(fire_date.error());
  input.fire_date = std::move(*fire_date);
  if (size <= 5) return invalid_length(5, kExpectLength);
  auto rule = read_optional_rule(array[5]);
  if (!rule) return make_error(rule.error());
  input.recurrence = std::move(*rule);
  if (size > 6) return invalid_length(size, "fewer elements in array");
  return input;
}

}  // namespace

// Accepts the object form or the positional array form; any other JSON type fails naming
// ReminderInput.
Result<ReminderInput> read_reminder_input(const Json& value) {
  if (value.is_object()) return read_input_from_members(object_members(value));
  if (value.is_array()) return read_input_from_array(value);
  return invalid_type(value, kExpectReminderInput);
}

Result<RecurrenceRule> read_recurrence_rule(const Json& value) {
  if (value.is_object()) return read_rule_from_members(object_members(value));
  if (value.is_array()) return read_rule_from_array(value);
  return invalid_type(value, kExpectRecurrenceRule);
}

// Sorting first makes an explicit member list visit keys as a parsed object would, while still
// letting a key appear twice.
Result<ReminderInput> read_reminder_input_members(const JsonMembers& members) {
  return read_input_from_members(sorted_members(members));
}

Result<RecurrenceRule> read_recurrence_rule_members(const JsonMembers& members) {
  return read_rule_from_members(sorted_members(members));
}

// OrderedJson keeps insertion order, so members come out as frequency, customDays, endDate. Days
// are widened to int64 when written, and an absent list or end date is written as null rather than
// left out.
OrderedJson to_json(const RecurrenceRule& rule) {
  OrderedJson out = OrderedJson::object();
  out["frequency"] = rule.frequency;
  if (rule.custom_days) {
    OrderedJson days = OrderedJson::array();
    for (std::int32_t day : *rule.custom_days) days.push_back(static_cast<std::int64_t>(day));
    out["customDays"] = std::move(days);
  } else {
    out["customDays"] = nullptr;
  }
  out["endDate"] = rule.end_date ? OrderedJson(format_utc(*rule.end_date)) : OrderedJson(nullptr);
  return out;
}

// Keys here are camelCase and include createdAt; both times are formatted by format_utc, and
// absent optional values are written as null.
OrderedJson to_json(const ScheduledReminder& reminder) {
  OrderedJson out = OrderedJson::object();
  out["id"] = reminder.id;
  out["taskClientId"] = reminder.task_client_id;
  out["taskText"] = reminder.task_text;
  out["reminderText"] =
      reminder.reminder_text ? OrderedJson(*reminder.reminder_text) : OrderedJson(nullptr);
  out["fireDate"] = format_utc(reminder.fire_date);
  out["recurrence"] = reminder.recurrence ? to_json(*reminder.recurrence) : OrderedJson(nullptr);
  out["createdAt"] = format_utc(reminder.created_at);
  return out;
}

// Keys stay snake_case, matching the struct's field names.
OrderedJson to_json(const HotkeyConflict& conflict) {
  OrderedJson out = OrderedJson::object();
  out["has_conflict"] = conflict.has_conflict;
  out["conflict_type"] = conflict.conflict_type;
  out["message"] = conflict.message;
  return out;
}

}  // namespace q7
