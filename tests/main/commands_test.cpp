/*
 * Tests command dispatch. dispatch_command_with is given bodies that record each call in a shared
 * vector, so a table can check both the reply and whether a body ran. Arguments are fully decoded
 * first, and any decoding error is returned before a body is called. Later tests call
 * dispatch_command with its own bodies on a FakeApp. The open_external tests also register a
 * FakeUrlOpener as managed state, then check which URLs are passed on and what is refused.
 */
#include "main/commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_url_opener.h"

namespace q7 {
namespace {

using testing::FakeApp;
using testing::FakeUrlOpener;

// Joins every reminder field with '|' and writes "(none)" for absent optionals, so one string
// comparison checks the whole decoded input.
std::string describe(const ReminderInput& r) {
  return r.id + "|" + r.task_client_id + "|" + r.task_text + "|" +
         r.reminder_text.value_or("(none)") + "|" + r.fire_date + "|" +
         (r.recurrence ? r.recurrence->frequency : "(none)");
}

// createdAt has a fraction of .25 seconds, which the get_pending_reminders reply is expected to
// show as .250.
ScheduledReminder pending_reminder() {
  return ScheduledReminder{"rem_1",
                           "task_1",
                           "Buy milk",
                           std::nullopt,
                           parse_rfc3339("2025-06-01T08:00:00Z").value(),
                           RecurrenceRule{"daily", std::vector<std::int32_t>{2}, std::nullopt},
                           parse_rfc3339("2025-06-01T07:00:00.25Z").value()};
}

// Bodies that write down what they were given and answer fixed values.
CommandBodies recording_bodies(std::vector<std::string>& calls) {
  // Every body captures calls by reference, so the vector must outlive the returned bodies; each
  // test keeps both in the same scope.
  CommandBodies b;
  b.open_external = [&](fw::AppHandle&, const std::string& url) -> Result<void> {
    calls.push_back("open_external " + url);
    return success();
  };
  b.register_hotkey = [&](fw::AppHandle&, const std::string& hotkey) -> Result<std::string> {
    calls.push_back("register_hotkey " + hotkey);
    // The only failing hotkey, used to show that a body's error text is returned unchanged.
    if (hotkey == "Ctrl+Foo") return make_error("Unknown key: Foo");
    return "Hotkey registered: " + hotkey;
  };
  b.get_current_hotkey = [&](fw::AppHandle&) -> std::optional<std::string> {
    calls.push_back("get_current_hotkey");
    return std::nullopt;
  };
  b.test_hotkey = [&](fw::AppHandle&, const std::string& hotkey) {
    calls.push_back("test_hotkey " + hotkey);
    return hotkey == "Ctrl+K";
  };
  b.check_hotkey_conflicts = [&](const std::string& hotkey) {
    calls.push_back("check_hotkey_conflicts " + hotkey);
    return HotkeyConflict{true, "system", hotkey + " is a Windows system hotkey"};
  };
  b.start_hotkey_recording = [&](fw::AppHandle&) { calls.push_back("start_hotkey_recording"); };
  b.stop_hotkey_recording = [&](fw::AppHandle&) { calls.push_back("stop_hotkey_recording"); };
  b.show_hotkey_dialog = [&](fw::AppHandle&) -> Result<void> {
    calls.push_back("show_hotkey_dialog");
    // This body always fails, so its case checks that the error comes back word for word after the
    // body ran.
    return make_error("Window 'popup' not found!");
  };
  b.schedule_reminder = [&](fw::AppHandle&, const ReminderInput& r) -> Result<std::string> {
    calls.push_back("schedule_reminder " + describe(r));
    return r.id;
  };
  b.cancel_reminder = [&](fw::AppHandle&, const std::string& id) -> Result<void> {
    calls.push_back("cancel_reminder " + id);
    if (id == "gone") return make_error("Reminder not found: gone");
    return success();
  };
  b.get_pending_reminders = [&](fw::AppHandle&) -> Result<std::vector<ScheduledReminder>> {
    calls.push_back("get_pending_reminders");
    return std::vector<ScheduledReminder>{pending_reminder()};
  };
  b.restore_reminders = [&](fw::AppHandle&,
                            const std::vector<ReminderInput>& inputs) -> Result<std::uint64_t> {
    std::string line = "restore_reminders";
    for (const auto& r : inputs) line += " " + r.id;
    calls.push_back(line);
    // Returns the number of inputs, so duplicates count too: two copies of kInput give 2.
    return static_cast<std::uint64_t>(inputs.size());
  };
  b.show_notification = [&](fw::AppHandle&, const std::string& title,
                            const std::string& body) -> Result<void> {
    calls.push_back("show_notification " + title + "/" + body);
    return success();
  };
  b.check_notification_permission = [&](fw::AppHandle&) {
    calls.push_back("check_notification_permission");
    return true;
  };
  b.request_notification_permission = [&](fw::AppHandle&) {
    calls.push_back("request_notification_permission");
    return true;
  };
  return b;
}

// The whole expected reply is one string, so a single comparison covers success, value and error
// text.
struct DispatchCase {
  std::string name;
  std::string args;    // JSON text
  std::string answer;  // "ok " + compact reply, or "error " + text
  std::string call;    // what the body was given; empty: the body must not run
};

// Lets gtest label a failing parameter by command name and arguments instead of raw bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.name << " " << c.args;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersAndRunsTheBodyOnlyAfterDecoding) {
  const auto& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  std::vector<std::string> calls;
  const CommandBodies bodies = recording_bodies(calls);
  auto answer = dispatch_command_with(bodies, c.name, Json::parse(c.args), *app);
  EXPECT_EQ(answer ? "ok " + answer->dump() : "error " + answer.error(), c.answer);
  if (c.call.empty()) {
    // gtest builds the message only when the check fails, so calls.front() runs only when calls is
    // not empty.
    EXPECT_TRUE(calls.empty()) << calls.front();
  } else {
    EXPECT_EQ(calls, std::vector<std::string>{c.call});
  }
}

// Only the four required fields are given; reminder_text and recurrence are absent and are
// described as "(none)".
const char* kInput = R"({"id":"r1","task_client_id":"t1","task_text":"x","fire_date":"f"})";

// The table expects these rules. Names must match exactly. Null and array arguments count as a
// missing key. Extra members are ignored, but key names are case-sensitive and camelCase where
// declared. String values are passed through untrimmed. A reminder can be an object or a
// positional array. Nested field errors replace the missing-key wording. The first bad key or
// element stops decoding before any body runs.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        // Names are compared byte for byte.
        DispatchCase{"Open_External", R"({"url":"https://a.example"})",
                     "error Command Open_External not found", ""},
        DispatchCase{"open_external ", "{}", "error Command open_external  not found", ""},
        DispatchCase{"", "{}", "error Command  not found", ""},
        DispatchCase{"plugin:event|emit", "{}", "error Command plugin:event|emit not found", ""},
        // Arguments: missing, wrong kind, null, extra members.
        DispatchCase{"open_external", "{}",
                     "error invalid args `url` for command `open_external`: command "
                     "open_external missing required key url",
                     ""},
        DispatchCase{"open_external", "null",
                     "error invalid args `url` for command `open_external`: command "
                     "open_external missing required key url",
                     ""},
        DispatchCase{"open_external", R"(["https://a.example"])",
                     "error invalid args `url` for command `open_external`: command "
                     "open_external missing required key url",
                     ""},
        DispatchCase{"open_external", R"({"url":null})",
                     "error invalid args `url` for command `open_external`: invalid type: null, "
                     "expected a string",
                     ""},
        DispatchCase{"open_external", R"({"url":"https://a.example","other":1})", "ok null",
                     "open_external https://a.example"},
        DispatchCase{"test_hotkey", R"({"hotkey":5})",
                     "error invalid args `hotkey` for command `test_hotkey`: invalid type: "
                     "integer `5`, expected a string",
                     ""},
        DispatchCase{"test_hotkey", R"({"hotkey":"Ctrl+K"})", "ok true", "test_hotkey Ctrl+K"},
        DispatchCase{"test_hotkey", R"({"hotkey":""})", "ok false", "test_hotkey "},
        DispatchCase{"register_hotkey", R"({"hotkey":" Ctrl + K "})",
                     "ok \"Hotkey registered:  Ctrl + K \"", "register_hotkey  Ctrl + K "},
        DispatchCase{"register_hotkey", R"({"hotkey":"Ctrl+Foo"})", "error Unknown key: Foo",
                     "register_hotkey Ctrl+Foo"},
        DispatchCase{"register_hotkey", R"({"Hotkey":"Alt+Space"})",
                     "error invalid args `hotkey` for command `register_hotkey`: command "
                     "register_hotkey missing required key hotkey",
                     ""},
        DispatchCase{"get_current_hotkey", R"({"anything":[1]})", "ok null", "get_current_hotkey"},
        DispatchCase{"check_hotkey_conflicts", R"({"hotkey":"Win+E"})",
                     "ok {\"has_conflict\":true,\"conflict_type\":\"system\","
                     "\"message\":\"Win+E is a Windows system hotkey\"}",
                     "check_hotkey_conflicts Win+E"},
        DispatchCase{"check_hotkey_conflicts", R"({"hotkey":{}})",
                     "error invalid args `hotkey` for command `check_hotkey_conflicts`: invalid "
                     "type: map, expected a string",
                     ""},
        DispatchCase{"start_hotkey_recording", "{}", "ok null", "start_hotkey_recording"},
        DispatchCase{"stop_hotkey_recording", "null", "ok null", "stop_hotkey_recording"},
        DispatchCase{"show_hotkey_dialog", "{}", "error Window 'popup' not found!",
                     "show_hotkey_dialog"},
        // Reminders.
        DispatchCase{"schedule_reminder", std::string(R"({"reminder":)") + kInput + "}",
                     "ok \"r1\"", "schedule_reminder r1|t1|x|(none)|f|(none)"},
        DispatchCase{"schedule_reminder",
                     R"({"reminder":["r2","t2","y","note","f",{"frequency":"none"}]})", "ok \"r2\"",
                     "schedule_reminder r2|t2|y|note|f|none"},
        DispatchCase{"schedule_reminder", R"({"reminder":null})",
                     "error invalid args `reminder` for command `schedule_reminder`: invalid "
                     "type: null, expected struct ReminderInput",
                     ""},
        DispatchCase{"schedule_reminder", R"({"reminder":{"id":7}})",
                     "error invalid args `reminder` for command `schedule_reminder`: invalid "
                     "type: integer `7`, expected a string",
                     ""},
        DispatchCase{"schedule_reminder", R"({"reminder":{"id":"a","task_client_id":"b"}})",
                     "error invalid args `reminder` for command `schedule_reminder`: missing "
                     "field `task_text`",
                     ""},
        DispatchCase{"cancel_reminder", R"({"reminderId":"r1"})", "ok null", "cancel_reminder r1"},
        DispatchCase{"cancel_reminder", R"({"reminderId":"gone"})",
                     "error Reminder not found: gone", "cancel_reminder gone"},
        DispatchCase{"cancel_reminder", R"({"reminder_id":"r1"})",
                     "error invalid args `reminderId` for command `cancel_reminder`: command "
                     "cancel_reminder missing required key reminderId",
                     ""},
        DispatchCase{"get_pending_reminders", "{}",
                     "ok [{\"id\":\"rem_1\",\"taskClientId\":\"task_1\",\"taskText\":\"Buy "
                     "milk\",\"reminderText\":null,\"fireDate\":\"2025-06-01T08:00:00Z\","
                     "\"recurrence\":{\"frequency\":\"daily\",\"customDays\":[2],\"endDate\":null},"
                     "\"createdAt\":\"2025-06-01T07:00:00.250Z\"}]",
                     "get_pending_reminders"},
        DispatchCase{"restore_reminders", R"({"remindersInput":[]})", "ok 0", "restore_reminders"},
        DispatchCase{"restore_reminders",
                     std::string(R"({"remindersInput":[)") + kInput + "," + kInput + "]}", "ok 2",
                     "restore_reminders r1 r1"},
        DispatchCase{"restore_reminders", std::string(R"({"remindersInput":)") + kInput + "}",
                     "error invalid args `remindersInput` for command `restore_reminders`: "
                     "invalid type: map, expected a sequence",
                     ""},
        // The first bad element decides; the body does not see the good one before it.
        DispatchCase{"restore_reminders",
                     std::string(R"({"remindersInput":[)") + kInput + R"(,{"id":"r2"},5]})",
                     "error invalid args `remindersInput` for command `restore_reminders`: "
                     "missing field `task_client_id`",
                     ""},
        DispatchCase{"restore_reminders", R"({"remindersinput":[]})",
                     "error invalid args `remindersInput` for command `restore_reminders`: "
                     "command restore_reminders missing required key remindersInput",
                     ""},
        // Notifications: `title` is decoded before `body`.
        DispatchCase{"show_notification", R"({"title":"T","body":""})", "ok null",
                     "show_notification T/"},
        DispatchCase{"show_notification", R"({"title":1,"body":2})",
                     "error invalid args `title` for command `show_notification`: invalid type: "
                     "integer `1`, expected a string",
                     ""},
        DispatchCase{"show_notification", R"({"body":2})",
                     "error invalid args `title` for command `show_notification`: command "
                     "show_notification missing required key title",
                     ""},
        DispatchCase{"show_notification", R"({"title":"T","body":false})",
                     "error invalid args `body` for command `show_notification`: invalid type: "
                     "boolean `false`, expected a string",
                     ""},
        DispatchCase{"check_notification_permission", "{}", "ok true",
                     "check_notification_permission"},
        DispatchCase{"request_notification_permission", "[]", "ok true",
                     "request_notification_permission"}));

// A binary payload fails at the first declared key, while a command with no arguments never reads
// it.
TEST(DispatchCommand, BytesPayloadIsRefusedPerKey) {
  auto app = std::make_shared<FakeApp>();
  std::vector<std::string> calls;
  const CommandBodies bodies = recording_bodies(calls);
  const Json bytes = Json::binary({0x7b, 0x7d});
  auto answer = dispatch_command_with(bodies, "show_notification", bytes, *app);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `title` for command `show_notification`: command show_notification "
            "expected a value for key title but the IPC call used a bytes payload");
  // A command without arguments does not look at the payload.
  EXPECT_TRUE(dispatch_command_with(bodies, "get_current_hotkey", bytes, *app));
  EXPECT_EQ(calls, std::vector<std::string>{"get_current_hotkey"});
}

TEST(DispatchCommand, HostileArgumentsAreAnsweredNotFollowed) {
  auto app = std::make_shared<FakeApp>();
  std::vector<std::string> calls;
  const CommandBodies bodies = recording_bodies(calls);
  // One hundred thousand nested brackets on each side. The url error names only the top-level
  // kind, sequence. test_hotkey reads just its own key, so the deep members beside it do not stop
  // it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const Json nested = Json::parse(R"({"url":)" + deep + R"(,"hotkey":"Ctrl+K","x":)" + deep + "}");
  auto refused = dispatch_command_with(bodies, "open_external", nested, *app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `url` for command `open_external`: invalid type: sequence, expected a "
            "string");
  EXPECT_TRUE(dispatch_command_with(bodies, "test_hotkey", nested, *app));

  // An integer too large for the integer types is treated as floating point, and the error prints
  // it in the rounded form shown.
  auto huge = dispatch_command_with(
      bodies, "test_hotkey", Json::parse(R"({"hotkey":123456789012345678901234567890})"), *app);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(),
            "invalid args `hotkey` for command `test_hotkey`: invalid type: floating point "
            "`123456789012345680000000000000.0`, expected a string");
  // Of all the calls above, only the test_hotkey call with the valid key reached a body.
  EXPECT_EQ(calls, std::vector<std::string>{"test_hotkey Ctrl+K"});
}

TEST(DispatchCommand, JsonReplyHoldsTheSameValue) {
  auto app = std::make_shared<FakeApp>();
  auto answer = dispatch_command("check_notification_permission", Json::object(), *app);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(true));
  auto refused = dispatch_command("nope", Json::object(), *app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command nope not found");
}

class OpenExternal : public ::testing::Test {
 protected:
  // open_external finds the opener through the app's managed state; OpenExternalWithoutOpener
  // shows what happens when none is registered.
  void SetUp() override { app->states().manage<platform::UrlOpener>(opener); }

  Result<Json> open(const std::string& url) {
    return dispatch_command("open_external", Json{{"url", url}}, *app);
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
};

TEST_F(OpenExternal, HandsAllowedUrlsOverUnchanged) {
  // Accepted: http, https, mailto and tel with the scheme in any case, including odd forms such as
  // a missing or extra slash, a space or non-ASCII bytes. Each one is passed to the opener
  // unchanged and in order.
  const std::vector<std::string> urls = {
      "https://example.com/path?q=1#frag",
      "HTTP://EXAMPLE.COM",
      "hTTpS://user@example.com:8443/",
      "http://[::1]:8080/x",
      "mailto:someone@example.com?subject=Hi%20there",
      "MAILTO:",
      "tel:+49-30-1234567",
      "http:example.com",
      "https:///example.com/path",
      "https://example.com/a b",
      "https://b\xC3\xBC"
      "cher.example/",
  };
  for (const auto& url : urls) {
    auto answer = open(url);
    ASSERT_TRUE(answer) << url << ": " << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  }
  EXPECT_EQ(opener->opened, urls);
}

TEST_F(OpenExternal, RefusesOtherTextsAndOpensNothing) {
  // Refused: other schemes, no scheme, an empty host, surrounding whitespace, control characters,
  // an embedded NUL (the length of 22 keeps the NUL in the string), DEL, malformed UTF-8, and text
  // longer than kMaxExternalUrlBytes.
  const std::vector<std::string> urls = {
      "",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "data:text/html,hi",
      "ftp://example.com",
      "example.com",
      "//example.com",
      "/relative/path",
      "1http://example.com",
      "htt p://example.com",
      "http:",
      "https://",
      "https://:443/",
      "https://user@/",
      " https://example.com",
      "https://example.com ",
      "https://example.com/\n",
      "https://exa\tmple.com",
      std::string("https://example.com/\0x", 22),
      "https://example.com/\x7f",
      "https://example.com/\xFF",
      "https://example.com/\xC3",
      "https://example.com/\xED\xA0\x80",  // an encoded surrogate
      "https://example.com/" + std::string(kMaxExternalUrlBytes, 'a'),
  };
  for (const auto& url : urls) {
    auto answer = open(url);
    ASSERT_FALSE(answer) << url;
    EXPECT_TRUE(answer.error().starts_with("Failed to open URL: ")) << answer.error();
  }
  EXPECT_TRUE(opener->opened.empty());
  // The 20-byte prefix plus kMaxExternalUrlBytes − 20 bytes is exactly the limit and is accepted,
  // so the limit includes its own value.
  EXPECT_TRUE(open("https://example.com/" + std::string(kMaxExternalUrlBytes - 20, 'a')));
}

TEST_F(OpenExternal, ReportsTheOpenersFailure) {
  // The opener's own message follows the common prefix, and the URL is still recorded as passed to
  // the opener.
  opener->failure = "no handler for the scheme";
  auto answer = open("tel:123");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to open URL: no handler for the scheme");
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:123"});
}

// With no opener registered, the same prefix is returned instead of a crash or a silent success.
TEST(OpenExternalWithoutOpener, AnswersAnErrorText) {
  auto app = std::make_shared<FakeApp>();
  auto answer = dispatch_command("open_external", Json{{"url", "https://example.com"}}, *app);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to open URL: ")) << answer.error();
}

}  // namespace
}  // namespace q7
