/*
 * Tests how CommandRouter dispatches a command from a window. A "plugin:" name is checked against
 * that window's grants and then looked up among registered extensions, with the calling window's
 * label visible while the command runs. Any other name goes to a single shell handler without a
 * grant check. The argument helpers produce errors that name both the key and the command.
 */
#include "framework/router.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"

namespace q7::fw {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  // The grants for "popup" include "plugin:demo|missing", which no extension registers, so the
  // not-found path is reachable after the grant check passes.
  void SetUp() override {
    Extension ext{.name = "demo"};
    ext.commands["echo"] = [this](const Json& args, AppHandle&) -> Result<Json> {
      // Inside a routed command, calling_window_label() reports the window the call came from.
      seen_caller = calling_window_label();
      return args;
    };
    ext.commands["fail"] = [](const Json&, AppHandle&) -> Result<Json> {
      return make_error("broke");
    };
    router.add_extension(ext);
    router.set_grants({{"popup", {"plugin:demo|echo", "plugin:demo|fail", "plugin:demo|missing"}}});
  }
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  CommandRouter router;
  std::string seen_caller;
};

TEST_F(RouterTest, GrantedPluginCommandRunsWithTheCallerKnown) {
  auto result = router.route("popup", "plugin:demo|echo", Json{{"a", 1}}, *app);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, (Json{{"a", 1}}));
  EXPECT_EQ(seen_caller, "popup");
  // Once route returns, the caller label is cleared again.
  EXPECT_EQ(calling_window_label(), "");
}

TEST_F(RouterTest, RefusalsAndFailures) {
  const struct {
    const char* window;
    const char* command;
    const char* error;
  } cases[] = {
      {"popup", "plugin:app|version", "Command plugin:app|version not allowed by ACL"},
      {"other", "plugin:demo|echo", "Command plugin:demo|echo not allowed by ACL"},
      {"popup", "plugin:demo|missing", "Command plugin:demo|missing not found"},
      {"popup", "plugin:demo|fail", "broke"},
      {"popup", "nope", "Command nope not found"},
  };
  for (const auto& c : cases) {
    auto result = router.route(c.window, c.command, Json::object(), *app);
    ASSERT_FALSE(result.ok()) << c.command;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(RouterTest, OtherNamesGoToTheShellHandlerWithoutGrants) {
  std::string seen;
  router.set_handler([&](const std::string& name, const Json& args, AppHandle&) -> Result<Json> {
    seen = name;
    return args;
  });
  // The shell handler receives the bare command name. "popup" has no grant for it, and the call
  // still goes through.
  auto result = router.route("popup", "get_current_hotkey", nullptr, *app);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(seen, "get_current_hotkey");
  EXPECT_EQ(*result, Json::object());  // absent arguments arrive as an empty object
}

TEST(ArgumentTest, BadArgumentsAreNamed) {
  auto missing = string_arg(Json::object(), "url", "open_url");
  ASSERT_FALSE(missing.ok());
  // The error is "invalid args `key` for command `name`: " followed by the cause.
  EXPECT_EQ(missing.error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  auto wrong = bool_arg(Json{{"value", 1}}, "value", "set_always_on_top");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(
      wrong.error(),
      "invalid args `value` for command `set_always_on_top`: invalid type: integer `1`, expected a "
      "boolean");
  // Numbers come back as double.
  EXPECT_EQ(*number_arg(Json{{"x", 2.5}}, "x", "set_position"), 2.5);
}

}  // namespace
}  // namespace q7::fw
