/*
 * Tests the record readers and writers. read_reminder_input and read_recurrence_rule accept either
 * an object or a positional array, and on failure return one error message naming the first fault.
 * describe_json_value produces the value descriptions used in those messages. to_json writes
 * reminders, rules and hotkey conflicts as compact JSON with a fixed member order, and one test
 * reads a written rule back to check that the two sides agree.
 */
#include "shell_core/records.h"

#include <gtest/gtest.h>

#include "shell_core/record_members.h"

namespace q7 {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

// Returns a marker on success, so a case that should be refused but reads fine shows up as a
// mismatched string.
std::string reminder_error(const Json& value) {
  auto read = read_reminder_input(value);
  return read ? "(read)" : read.error();
}

// Unknown members are ignored, including a camelCase taskClientId holding a number. fire_date
// stays the raw string, while the rule's endDate is parsed and moved to UTC: 23:59:59+01:00
// becomes 22:59:59Z.
TEST(ReadReminderInput, ObjectWithAllMembers) {
  auto read = read_reminder_input(parse(R"({
      "id": "rem_1", "task_client_id": "task_1", "task_text": "Buy milk",
      "reminder_text": "", "fire_date": "2025-06-01T10:00:00+02:00",
      "recurrence": {"frequency": "weekly", "customDays": [1, 3, 5],
                     "endDate": "2025-12-31T23:59:59+01:00"},
      "taskClientId": 5, "extra": {"deep": [null]}})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "rem_1");
  EXPECT_EQ(read->task_client_id, "task_1");
  EXPECT_EQ(read->task_text, "Buy milk");
  EXPECT_EQ(read->reminder_text, std::optional<std::string>(""));  // empty is a text
  EXPECT_EQ(read->fire_date, "2025-06-01T10:00:00+02:00");         // kept unchanged
  ASSERT_TRUE(read->recurrence);
  EXPECT_EQ(read->recurrence->frequency, "weekly");
  EXPECT_EQ(read->recurrence->custom_days, (std::vector<std::int32_t>{1, 3, 5}));
  ASSERT_TRUE(read->recurrence->end_date);
  EXPECT_EQ(format_utc(*read->recurrence->end_date), "2025-12-31T22:59:59Z");
}

// An absent optional member and one set to null read the same, and the array form uses null in the
// same positions.
TEST(ReadReminderInput, OptionalMembersAbsentOrNull) {
  for (const char* text : {R"({"id":"a","task_client_id":"b","task_text":"c","fire_date":"d"})",
                           R"({"id":"a","task_client_id":"b","task_text":"c","fire_date":"d",
            "reminder_text":null,"recurrence":null})",
                           R"(["a","b","c",null,"d",null])"}) {
    auto read = read_reminder_input(parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, (ReminderInput{"a", "b", "c", std::nullopt, "d", std::nullopt})) << text;
  }
}

// Array positions follow the struct: id, task_client_id, task_text, reminder_text, fire_date,
// recurrence. The nested rule array is frequency, customDays, endDate.
TEST(ReadReminderInput, ArrayFormKeepsDeclaredOrder) {
  auto read = read_reminder_input(parse(R"(["a","b","c","note","d",["daily",null,null]])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (ReminderInput{"a", "b", "c", "note", "d", RecurrenceRule{"daily", {}, {}}}));
}

// A wrongly typed member wins over a missing one. Among wrong members, the key first in byte order
// wins, so id beats task_text and fire_date beats task_text. Missing members are reported in
// declared order, and taskText counts as an unknown key. In arrays each element is checked in
// order, so a bad third element is reported before the short length, and a bad sixth element
// before the extra seventh.
TEST(ReadReminderInput, RefusalsNameTheFirstFaultInReadingOrder) {
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"({"id":"a","task_client_id":"b"})", "missing field `task_text`"},
      {R"({"id":"a","task_client_id":"b","task_text":"c"})", "missing field `fire_date`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a","task_client_id":"b","taskText":"c","fire_date":"d"})",
       "missing field `task_text`"},
      // A wrong member beats a missing one; among wrong ones the first key in byte order.
      {R"({"id":7,"task_client_id":"b"})", "invalid type: integer `7`, expected a string"},
      {R"({"task_text":false,"id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"task_text":false,"fire_date":1.5})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"id":"a","task_client_id":null,"task_text":"c","fire_date":"d"})",
       "invalid type: null, expected a string"},
      {R"({"id":"a","task_client_id":"b","task_text":"c","fire_date":"d","reminder_text":[]})",
       "invalid type: sequence, expected a string"},
      {R"({"id":"a","task_client_id":"b","task_text":"c","fire_date":"d","recurrence":"daily"})",
       "invalid type: string \"daily\", expected struct RecurrenceRule"},
      {R"({"id":"a","task_client_id":"b","task_text":"c","fire_date":"d","recurrence":{}})",
       "missing field `frequency`"},
      {R"(["a","b","c",null,"d"])",
       "invalid length 5, expected struct ReminderInput with 6 elements"},
      {R"([])", "invalid length 0, expected struct ReminderInput with 6 elements"},
      {R"(["a","b",3])", "invalid type: integer `3`, expected a string"},
      {R"(["a","b","c",null,"d",null,"x"])", "invalid length 7, expected fewer elements in array"},
      {R"(["a","b","c",null,"d",5,"x"])",
       "invalid type: integer `5`, expected struct RecurrenceRule"},
      {"null", "invalid type: null, expected struct ReminderInput"},
      {"\"x\"", "invalid type: string \"x\", expected struct ReminderInput"},
      {"true", "invalid type: boolean `true`, expected struct ReminderInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(reminder_error(parse(c.json)), c.reason) << c.json;
}

// JsonMembers keeps repeated keys, which a parsed object would merge. In the second list the first
// task_text value fails its type check, which ends the read before the repeat is reached.
TEST(ReadReminderInput, DuplicateMemberIsRefused) {
  JsonMembers members = {{"id", "a"},
                         {"task_client_id", "b"},
                         {"task_text", "c"},
                         {"fire_date", "d"},
                         {"id", "again"}};
  auto read = read_reminder_input_members(members);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "duplicate field `id`");
  // The duplicate of a later key is found after the earlier keys were read.
  members = {{"task_text", 5}, {"id", "a"}, {"task_text", "c"}};
  EXPECT_EQ(read_reminder_input_members(members).error(),
            "invalid type: integer `5`, expected a string");
}

// A null customDays leaves the field empty, while [] gives a present but empty list. The i32
// extremes and -0 are accepted. The snake-case keys are unknown and skipped. An endDate with a
// space separator and a lowercase utc suffix reads as the same instant as the Z form.
TEST(ReadRecurrenceRule, Forms) {
  const struct {
    const char* json;
    RecurrenceRule rule;
  } cases[] = {
      {R"({"frequency":"daily"})", {"daily", {}, {}}},
      {R"({"frequency":"none","customDays":null,"endDate":null})", {"none", {}, {}}},
      {R"({"frequency":"","customDays":[]})", {"", std::vector<std::int32_t>{}, {}}},
      {R"({"frequency":"weekly","customDays":[-2147483648,2147483647,-0]})",
       {"weekly", std::vector<std::int32_t>{INT32_MIN, INT32_MAX, 0}, {}}},
      // Snake-case keys are other keys: skipped, fields left empty.
      {R"({"frequency":"daily","custom_days":"x","end_date":5})", {"daily", {}, {}}},
      {R"({"frequency":"daily","endDate":"2025-12-31 23:59:59 utc"})",
       {"daily", {}, parse_rfc3339("2025-12-31T23:59:59Z").value()}},
      {R"(["monthly",[7],"2025-01-01T00:00:00Z"])",
       {"monthly", std::vector<std::int32_t>{7}, parse_rfc3339("2025-01-01T00:00:00Z").value()}},
  };
  for (const auto& c : cases) {
    auto read = read_recurrence_rule(parse(c.json));
    ASSERT_TRUE(read) << c.json << ": " << read.error();
    EXPECT_EQ(*read, c.rule) << c.json;
  }
}

// Day values outside i32, floats even when whole such as 3.0, and non-integers are refused. An
// endDate must carry an offset, have a four-digit year and be a string. The array form must have
// exactly three elements.
TEST(ReadRecurrenceRule, Refusals) {
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"({"customDays":[1]})", "missing field `frequency`"},
      {R"({"frequency":1})", "invalid type: integer `1`, expected a string"},
      {R"({"frequency":"weekly","customDays":[2147483648]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"frequency":"weekly","customDays":[-2147483649]})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"frequency":"weekly","customDays":[3.0]})",
       "invalid type: floating point `3.0`, expected i32"},
      {R"({"frequency":"weekly","customDays":[1,"2"]})",
       "invalid type: string \"2\", expected i32"},
      {R"({"frequency":"weekly","customDays":[null]})", "invalid type: null, expected i32"},
      {R"({"frequency":"weekly","customDays":{}})", "invalid type: map, expected a sequence"},
      {R"({"frequency":"weekly","customDays":7})",
       "invalid type: integer `7`, expected a sequence"},
      {R"({"frequency":"daily","endDate":"2025-12-31T23:59:59"})", "premature end of input"},
      {R"({"frequency":"daily","endDate":"10000-01-01T00:00:00Z"})",
       "input contains invalid characters"},
      {R"({"frequency":"daily","endDate":1735689599})",
       "invalid type: integer `1735689599`, expected an RFC 3339 formatted date and time string"},
      // Keys are visited in byte order: customDays before endDate before frequency.
      {R"({"frequency":5,"endDate":"bad","customDays":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"([])", "invalid length 0, expected struct RecurrenceRule with 3 elements"},
      {R"(["daily",null])", "invalid length 2, expected struct RecurrenceRule with 3 elements"},
      {R"(["daily",null,null,null])", "invalid length 4, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct RecurrenceRule"},
  };
  for (const auto& c : cases) {
    auto read = read_recurrence_rule(parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.reason) << c.json;
  }
  EXPECT_EQ(read_recurrence_rule_members({{"frequency", "a"}, {"frequency", "b"}}).error(),
            "duplicate field `frequency`");
}

// Integers print exactly up to the u64 maximum and the i64 minimum; a larger literal is already a
// float after parsing. Floats print in plain decimal with at least one fractional digit, so 1e2
// reads 100.0 and 2.5e300 is written out in full. Strings escape control characters, show NUL as
// \0 and replace a malformed byte instead of copying it.
TEST(DescribeJsonValue, NamesEachKind) {
  const struct {
    Json value;
    std::string text;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {parse("5"), "integer `5`"},
      {parse("-42"), "integer `-42`"},
      {parse("18446744073709551615"), "integer `18446744073709551615`"},
      {parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      // Past 64 bits the parser holds a float.
      {parse("123456789012345678901234567890"),
       "floating point `123456789012345680000000000000.0`"},
      {parse("5.0"), "floating point `5.0`"},
      {parse("1e2"), "floating point `100.0`"},
      {parse("-0.0"), "floating point `-0.0`"},
      {parse("0.1"), "floating point `0.1`"},
      {parse("1.5e-7"), "floating point `0.00000015`"},
      {parse("2.5e300"), "floating point `25" + std::string(299, '0') + ".0`"},
      {Json(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Json("plain"), "string \"plain\""},
      {Json("q\"b\\n\nr\rt\t0\x01"
            "\x7f"),
       R"(string "q\"b\\n\nr\rt\t0\u{1}\u{7f}")"},
      {Json(std::string("nul\0", 4)), R"(string "nul\0")"},
      {Json("caf\xC3\xA9 /"), "string \"caf\xC3\xA9 /\""},
      {Json("bad\xFF"
            "byte"),
       "string \"bad\xEF\xBF\xBD"
       "byte\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_json_value(c.value), c.text) << c.value.type_name();
}

// created_at carries 345678900 nanoseconds, so the writer must print all nine fractional digits.
ScheduledReminder sample_reminder() {
  return ScheduledReminder{"rem_1",
                           "task_1",
                           "Line\nbreak \"quoted\" caf\xC3\xA9 a/b \x01",
                           std::nullopt,
                           parse_rfc3339("2025-06-01T08:00:00Z").value(),
                           std::nullopt,
                           UtcTime{parse_rfc3339("2025-06-01T07:59:12Z")->seconds, 345'678'900}};
}

TEST(WriteRecords, ScheduledReminderIsCompactOrderedWithNulls) {
  EXPECT_EQ(to_json(sample_reminder()).dump(),
            R"({"id":"rem_1","taskClientId":"task_1",)"
            R"("taskText":"Line\nbreak \"quoted\" caf)"
            "\xC3\xA9"
            R"( a/b \u0001","reminderText":null,"fireDate":"2025-06-01T08:00:00Z",)"
            R"("recurrence":null,"createdAt":"2025-06-01T07:59:12.345678900Z"})");
}

// A rule writes all three members even when they are empty, and endDate is written in UTC.
TEST(WriteRecords, RecurrenceRuleAlwaysWritesEveryMember) {
  ScheduledReminder reminder = sample_reminder();
  reminder.task_text = "t";
  reminder.reminder_text = "";
  reminder.recurrence = RecurrenceRule{"weekly", std::vector<std::int32_t>{1, -3, INT32_MIN},
                                       parse_rfc3339("2025-12-31T23:59:59+01:00").value()};
  EXPECT_EQ(to_json(reminder).dump(),
            R"({"id":"rem_1","taskClientId":"task_1","taskText":"t","reminderText":"",)"
            R"("fireDate":"2025-06-01T08:00:00Z","recurrence":{"frequency":"weekly",)"
            R"("customDays":[1,-3,-2147483648],"endDate":"2025-12-31T22:59:59Z"},)"
            R"("createdAt":"2025-06-01T07:59:12.345678900Z"})");
  EXPECT_EQ(to_json(RecurrenceRule{"daily", {}, {}}).dump(),
            R"({"frequency":"daily","customDays":null,"endDate":null})");
}

// Hotkey conflicts use snake_case keys, unlike the camelCase keys of reminder records.
TEST(WriteRecords, HotkeyConflict) {
  EXPECT_EQ(to_json(HotkeyConflict{false, "unknown", "No known conflicts"}).dump(),
            R"({"has_conflict":false,"conflict_type":"unknown","message":"No known conflicts"})");
  EXPECT_EQ(to_json(HotkeyConflict{true, "system", "Win+E is a Windows system hotkey"}).dump(),
            R"({"has_conflict":true,"conflict_type":"system",)"
            R"("message":"Win+E is a Windows system hotkey"})");
}

// A half-second fraction in endDate must survive writing and reading back.
TEST(WriteRecords, RoundTripThroughTheReader) {
  const RecurrenceRule rule{"biweekly", std::vector<std::int32_t>{0, 6},
                            parse_rfc3339("2026-03-01T12:00:00.5Z").value()};
  auto read = read_recurrence_rule(Json::parse(to_json(rule).dump()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, rule);
}

}  // namespace
}  // namespace q7
