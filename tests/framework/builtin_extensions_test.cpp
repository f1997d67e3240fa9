/*
 * Tests the built-in window, event, opener and shell extensions through a CommandRouter set up
 * with the app context's grants, calling each command as the popup window would. A FakeApp
 * supplies the window, records emitted events and holds the opener and scope states that the
 * opening commands consult. A FakeNativeWindow stands in where commands need native window
 * operations. Hostile input is sent as whole bridge messages, so the parsing limits are tested
 * together with the routing.
 */
#include "framework/builtin_extensions.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "framework/bridge_messages.h"
#include "framework/native_window.h"
#include "framework/permissions.h"
#include "framework/router.h"
#include "main/app_context.h"
#include "platform/url_opener.h"

namespace q7::fw {
namespace {

// Plugin replies carry no member order of their own; compare them as plain JSON.
Result<Json> unordered(Result<OrderedJson> reply) {
  // Passes an error through unchanged, and turns an ordered reply into plain JSON so tests can
  // compare it with Json literals regardless of member order.
  if (!reply) return make_error(reply.error());
  return Json(*reply);
}

class RecordingOpener : public platform::UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return success();
  }
  std::vector<std::string> opened;
};

// Answers with fixed sizes and one 3840x2160 monitor at scale 2.0. It records show and focus
// calls, naming the page-load variants separately, keeps the position and always-on-top flag for
// reading back, and always fails to start dragging.
class FakeNativeWindow : public NativeWindow {
 public:
  std::string label() const override { return "popup"; }
  Result<bool> is_visible() override { return true; }
  Result<void> show() override { return record("show"); }
  Result<void> hide() override { return success(); }
  Result<void> set_focus() override { return record("set_focus"); }
  Result<void> show_for_page_load() override { return record("show at load"); }
  Result<void> set_focus_for_page_load() override { return record("focus at load"); }
  Result<void> minimize() override { return success(); }
  Result<void> eval(const std::string&, ScriptDone) override { return success(); }
  Result<void> center() override { return success(); }
  Result<void> close() override { return success(); }
  Result<void> start_dragging() override { return make_error("no mouse button is held"); }
  Result<void> set_position(PhysicalPosition p) override {
    position = p;
    return success();
  }
  Result<PhysicalSize> outer_size() override { return PhysicalSize{1040, 1480}; }
  Result<std::optional<MonitorInfo>> primary_monitor() override { return primary; }
  Result<std::vector<MonitorInfo>> available_monitors() override {
    std::vector<MonitorInfo> all;
    if (primary) all.push_back(*primary);
    return all;
  }
  Result<bool> is_always_on_top() override { return on_top; }
  Result<void> set_always_on_top(bool value) override {
    on_top = value;
    return success();
  }
  Result<void> record(const std::string& call) {
    calls.push_back(call);
    return success();
  }
  std::vector<std::string> calls;
  std::optional<PhysicalPosition> position;
  std::optional<MonitorInfo> primary = MonitorInfo{"HDMI", {0, 0}, {3840, 2160}, 2.0};
  bool on_top = false;
};

// Routes like the framework does for the popup window's page.
class ExtensionsTest : public ::testing::Test {
 protected:
  // Grants come from the application context; the opener and the two scopes are stored as states,
  // where the opening commands look them up.
  void SetUp() override {
    auto context = build_app_context();
    router.set_grants(context.grants);
    for (auto ext : {make_window_extension(), make_event_extension(), make_opener_extension(),
                     make_shell_extension()}) {
      router.add_extension(ext);
    }
    app->states().manage<platform::UrlOpener>(opener);
    app->states().manage<OpenerScope>(std::make_shared<OpenerScope>(context.scopes.opener_urls));
    app->states().manage<ShellOpenScope>(
        std::make_shared<ShellOpenScope>(context.scopes.shell_open_pattern));
  }
  // Routes as the popup window; args default to an empty object.
  Result<Json> call(const std::string& command, const Json& args = Json::object()) {
    return unordered(router.route("popup", command, args, *app));
  }
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  CommandRouter router;
};

TEST_F(ExtensionsTest, WindowOperationsReachTheCallingWindow) {
  for (const char* op : {"show", "hide", "minimize", "set_focus"}) {
    auto result = call(std::string("plugin:window|") + op);
    ASSERT_TRUE(result.ok()) << op << ": " << result.error();
    EXPECT_TRUE(result->is_null());
  }
  // Each operation reached the window once, in call order, and answered null.
  EXPECT_EQ(app->window->calls,
            (std::vector<std::string>{"show", "hide", "minimize", "set_focus"}));
  auto failing = call("plugin:window|outer_size");  // the plain fake has no native side
  ASSERT_FALSE(failing.ok());
  // With no window for the label, the command fails with window not found.
  app->has_window = false;
  EXPECT_EQ(call("plugin:window|show").error(), "window not found");
}

TEST_F(ExtensionsTest, NativeWindowQueriesAnswerInPhysicalPixels) {
  auto native = std::make_shared<FakeNativeWindow>();
  // An application whose popup window is the native fake, so window commands can use native
  // operations.
  class App : public testing::FakeApp {
   public:
    std::shared_ptr<Window> native;
    std::shared_ptr<Window> get_window(const std::string& label) override {
      return label == "popup" ? native : nullptr;
    }
  };
  auto custom = std::make_shared<App>();
  custom->native = native;
  auto run = [&](const std::string& command, const Json& args = Json::object()) {
    return unordered(router.route("popup", command, args, *custom));
  };
  // Sizes and the monitor come back as JSON objects in physical pixels, with the scale factor
  // under scaleFactor.
  EXPECT_EQ(*run("plugin:window|outer_size"), (Json{{"width", 1040}, {"height", 1480}}));
  EXPECT_EQ(*run("plugin:window|primary_monitor"),
            (Json{{"name", "HDMI"},
                  {"position", {{"x", 0}, {"y", 0}}},
                  {"size", {{"width", 3840}, {"height", 2160}}},
                  {"scaleFactor", 2.0}}));
  EXPECT_EQ(run("plugin:window|available_monitors")->size(), 1u);
  // With no primary monitor the answer is null, not an error.
  native->primary.reset();
  EXPECT_TRUE(run("plugin:window|primary_monitor")->is_null());

  // The page's own show and focus at its load are told apart from the others.
  for (const Json& args : {Json::object(), Json{{"pageLoad", false}}, Json{{"pageLoad", true}}}) {
    ASSERT_TRUE(run("plugin:window|show", args).ok()) << args.dump();
    ASSERT_TRUE(run("plugin:window|set_focus", args).ok()) << args.dump();
  }
  // An absent or false pageLoad calls plain show and set_focus; true calls the page-load variants.
  EXPECT_EQ(native->calls, (std::vector<std::string>{"show", "set_focus", "show", "set_focus",
                                                     "show at load", "focus at load"}));
  // A pageLoad value that is not a boolean is rejected.
  EXPECT_FALSE(run("plugin:window|show", {{"pageLoad", "yes"}}).ok());

  // Coordinates become integers: 1020.4 gives 1020, and -170 stays negative.
  ASSERT_TRUE(run("plugin:window|set_position", {{"x", 1020.4}, {"y", -170}}).ok());
  EXPECT_EQ(native->position->x, 1020);
  EXPECT_EQ(native->position->y, -170);
  // A string coordinate is refused, and so is one as large as 1e12.
  EXPECT_FALSE(run("plugin:window|set_position", {{"x", "1"}, {"y", 2}}).ok());
  EXPECT_FALSE(run("plugin:window|set_position", {{"x", 1e12}, {"y", 2}}).ok());

  ASSERT_TRUE(run("plugin:window|set_always_on_top", {{"value", true}}).ok());
  EXPECT_EQ(*run("plugin:window|is_always_on_top"), Json(true));
  // The window's own error text is passed back unchanged.
  EXPECT_EQ(run("plugin:window|start_dragging").error(), "no mouse button is held");
}

TEST_F(ExtensionsTest, PageEmittedEventsReachTheApplication) {
  // emit hands the event name and payload to the application; a missing payload arrives as null,
  // and emit_to with a target is accepted too.
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "close-window"}, {"payload", {{"a", 1}}}}).ok());
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "no-payload"}}).ok());
  ASSERT_TRUE(
      call("plugin:event|emit_to", {{"target", "popup"}, {"event", "x"}, {"payload", 2}}).ok());
  auto emitted = app->emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].name, "close-window");
  EXPECT_EQ(emitted[0].payload, (Json{{"a", 1}}));
  EXPECT_TRUE(emitted[1].payload.is_null());
  EXPECT_EQ(emitted[2].payload, Json(2));
  EXPECT_TRUE(call("plugin:event|listen", {{"event", "reminder-fired"}, {"handler", 1}}).ok());
  // Empty names, and names with a space, quote or semicolon, are refused by both emit and listen.
  for (const char* bad : {"", "has space", "quote\"", "semi;colon"}) {
    EXPECT_FALSE(call("plugin:event|emit", {{"event", bad}}).ok()) << bad;
    EXPECT_FALSE(call("plugin:event|listen", {{"event", bad}}).ok()) << bad;
  }
  // When the application's emit fails, the command answers emit failed.
  app->emit_fails = true;
  EXPECT_EQ(call("plugin:event|emit", {{"event", "x"}}).error(), "emit failed");
}

TEST_F(ExtensionsTest, OpeningCommandsKeepToTheirScopes) {
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com"}}).ok());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "ftp://files.example"}}).error(),
            "Not allowed to open url ftp://files.example");
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://ab"}}).ok());
  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://a"}}).error(),
            "Not allowed to open path https://a");
  EXPECT_FALSE(call("plugin:shell|open", {{"url", "https://ab"}}).ok());
  // Only the two allowed targets reached the opener.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com", "https://ab"}));
}

// Hostile page input, sent the way the page sends it: one bridge message.
class HostileMessageTest : public ExtensionsTest {
 protected:
  // Builds message text with token tok, sends it from the own origin, and parses the reply back
  // into JSON.
  Json send(const Json& args, const std::string& command) {
    return send_text(R"({"token":"tok","cmd":")" + command + R"(","args":)" + args.dump() + "}");
  }
  Json send_text(const std::string& text) {
    return Json::parse(answer_bridge_message(text, "q7://localhost/", "tok",
                                             [this](const std::string& command, const Json& args) {
                                               return router.route("popup", command, args, *app);
                                             }));
  }
};

TEST_F(HostileMessageTest, LongShellOpenTargetsAreRefusedAndTheShellGoesOn) {
  // Targets of about 100,000 characters, with and without a scheme, must all be refused.
  const std::string targets[] = {
      "https://ab" + std::string(100'000, 'x'),
      "https://ab" + std::string(100'000, '/'),
      "mailto:" + std::string(100'000, 'a'),
      std::string(100'000, 'h'),
  };
  for (const auto& target : targets) {
    const Json reply = send({{"path", target}}, "plugin:shell|open");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_LT(reply["error"].get<std::string>().size(), 200u) << "the refusal echoes the target";
  }
  EXPECT_TRUE(opener->opened.empty());
  // The shell keeps answering afterwards: a valid target still opens.
  EXPECT_EQ(send({{"path", "https://ab"}}, "plugin:shell|open")["ok"], true);
}

TEST_F(HostileMessageTest, DeeplyNestedMessagesAreRefusedBeforeAnyCopy) {
  // Builds depth levels of nested arrays; depth 3 gives [[[]]].
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string deep_payload = R"({"token":"tok","cmd":"plugin:event|emit","args":)"
                                   R"({"event":"x","payload":)" +
                                   nested(200'000) + "}}";
  // 200,000 levels are refused with the depth error before any command runs, and the same holds
  // for an unknown command.
  const Json refused = send_text(deep_payload);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "message nested deeper than 128 levels");
  EXPECT_EQ(send_text(R"({"token":"tok","cmd":"nope","args":)" + nested(200'000) + "}")["ok"],
            false);
  EXPECT_TRUE(app->emitted().empty());

  // A payload as deep as the limit allows still arrives whole.
  const std::string at_limit = R"({"token":"tok","cmd":"plugin:event|emit","args":)"
                               R"({"event":"x","payload":)" +
                               nested(kMaxJsonDepth - 2) + "}}";
  // The message object and its args object add two levels, so kMaxJsonDepth - 2 nested arrays
  // bring the whole message to exactly kMaxJsonDepth.
  ASSERT_EQ(send_text(at_limit)["ok"], true);
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].payload, Json::parse(nested(kMaxJsonDepth - 2)));
}

// Opener setup on an application without a UrlOpener registers one; shell setup on an application
// that already holds the test's opener leaves that same object in place.
TEST_F(ExtensionsTest, SetupRegistersASystemOpenerOnlyWhenNoneIsThere) {
  auto fresh = std::make_shared<testing::FakeApp>();
  ASSERT_TRUE(make_opener_extension().setup(*fresh).ok());
  EXPECT_NE(fresh->state<platform::UrlOpener>(), nullptr);
  ASSERT_TRUE(make_shell_extension().setup(*app).ok());
  EXPECT_EQ(app->state<platform::UrlOpener>(), opener);
}

}  // namespace
}  // namespace q7::fw
