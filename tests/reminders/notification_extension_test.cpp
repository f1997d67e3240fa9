/*
 * Tests the notification extension returned by make_notification_extension. They check its table
 * of named commands, the fixed answers it gives, how notify, show and batch reach the recording
 * notifier, and which services its setup registers on an app. Commands are called through the
 * fixture's app, whose notifier and sound are the fakes that ReminderFixture registers. That lets
 * each test read back what was shown and make the notifier fail on purpose.
 */
#include "reminders/notification_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reminders/reminder_test_support.h"

namespace q7::testing {
namespace {

using ::testing::ElementsAre;

class NotificationExtensionTest : public ReminderFixture {
 protected:
  // Looks the command up by name and calls it with the arguments and the fixture's app. An unknown
  // name comes back as an error Result instead of failing, so a test can assert on it.
  Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    auto it = extension.commands.find(name);
    if (it == extension.commands.end()) return make_error("no command " + name);
    return it->second(args, *app);
  }
  // Built once for each test object, so every test starts from a fresh command table.
  fw::Extension extension = make_notification_extension();
};

// The expected names are listed alphabetically, so this check also fixes the order in which
// extension.commands is iterated, not just which sixteen names exist.
TEST_F(NotificationExtensionTest, OffersTheFacilitysSixteenCommands) {
  EXPECT_EQ(extension.name, "notification");
  std::vector<std::string> names;
  for (auto& [name, command] : extension.commands) names.push_back(name);
  EXPECT_THAT(
      names, ElementsAre("batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                         "get_active", "get_pending", "is_permission_granted", "list_channels",
                         "notify", "permission_state", "register_action_types", "register_listener",
                         "remove_active", "request_permission", "show"));
}

// Each command is called with the default empty object as its arguments. The reply must be exactly
// the listed JSON, so, for example, get_active must return an empty array and not null.
TEST_F(NotificationExtensionTest, AnswersAsADesktopWherePermissionIsGranted) {
  struct Case {
    std::string command;
    Json reply;
  };
  for (const Case& c : {Case{"is_permission_granted", true}, Case{"request_permission", "granted"},
                        Case{"permission_state", "granted"}, Case{"check_permissions", "granted"},
                        Case{"get_active", Json::array()}, Case{"get_pending", Json::array()},
                        Case{"list_channels", Json::array()}, Case{"cancel", nullptr},
                        Case{"remove_active", nullptr}}) {
    auto reply = call(c.command);
    ASSERT_TRUE(reply.ok()) << c.command;
    EXPECT_EQ(*reply, c.reply) << c.command;
  }
}

TEST_F(NotificationExtensionTest, NotifyShowsThroughTheNotifier) {
  // notify reads its fields from a nested "options" object, while show takes them at the top
  // level. The body markup must reach the notifier unchanged.
  ASSERT_TRUE(call("notify", {{"options", {{"title", "T"}, {"body", "<b>B</b>"}}}}).ok());
  ASSERT_TRUE(call("show", {{"title", "Only title"}}).ok());
  // batch shows each entry of "notifications" in order. An entry with no body is shown with an
  // empty body, as the expected list below requires.
  ASSERT_TRUE(call("batch", {{"notifications", {{{"title", "1"}}, {{"title", "2"}}}}}).ok());
  EXPECT_THAT(notifier->shown(),
              ElementsAre(ShownNotification{"T", "<b>B</b>"}, ShownNotification{"Only title", ""},
                          ShownNotification{"1", ""}, ShownNotification{"2", ""}));

  // A non-string title is refused as an error.
  EXPECT_FALSE(call("notify", {{"options", {{"title", 5}}}}).ok());
  // From here on, the recording notifier fails. The next notify must report the notifier's message
  // unchanged, with no prefix.
  notifier->fail_with("no server");
  auto failed = call("notify", {{"options", {{"title", "T"}}}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no server");
}

// Uses a bare FakeApp and no fixture, so the only notifier present is the one registered here
// before setup runs.
TEST(NotificationExtensionSetupTest, RegistersTheServicesOnlyWhenAbsent) {
  auto app = std::make_shared<FakeApp>();
  auto fake = std::make_shared<RecordingNotifier>();
  app->states().manage<platform::Notifier>(fake);
  auto extension = make_notification_extension();
  ASSERT_TRUE(extension.setup);
  ASSERT_TRUE(extension.setup(*app).ok());
  // Setup must keep the notifier that was already registered, the same shared object, instead of
  // replacing it.
  EXPECT_EQ(app->state<platform::Notifier>(), fake);
  // No sound was registered beforehand, so setup must add one.
  EXPECT_NE(app->state<platform::Sound>(), nullptr);
}

}  // namespace
}  // namespace q7::testing
