/*
 * Checks setup_app against fakes. The tray icon must be built first, then the popup window hidden,
 * then the default hotkey registered. The banner must be on standard output by the time setup_app
 * returns, and the ready line and the single app-ready event must follow later. Failures in
 * hiding, hotkey registration or the autostart query must not stop set-up. A tray error is
 * returned before anything else runs, and a missing popup window ends the process with code 101.
 * emit_app_ready is also checked on its own.
 */
#include "main/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/fake_app.h"
#include "fakes/hotkey_tray_fakes.h"
#include "fakes/output_capture.h"
#include "shell_core/app_state.h"
#include "shell_core/shell_events.h"

namespace q7 {
namespace {

using testing::FakeApp;
using testing::OutputCapture;

constexpr const char* kReadyLine = "[app-ready] Event emitted - frontend can now restore reminders";
constexpr const char* kBanner =
    "Q7 Task Manager started!\n"
    "- Press Alt+Space to open/close\n"
    "- Click tray icon to open/close\n"
    "- Press ESC to hide window\n"
    "- Drag header to move window\n"
    "- Reminder notifications enabled\n";

// Services that note what the popup window had been asked by the time they are
// called, which shows where set-up calls them.
class OrderNotingTray : public testing::FakeTray {
 public:
  explicit OrderNotingTray(std::shared_ptr<testing::FakeWindow> window)
      : window_(std::move(window)) {}
  // The snapshot is taken before forwarding to the fake. If it is empty, the icon was built before
  // any call reached the window.
  Result<void> create_icon(platform::TrayIconOptions options) override {
    window_calls_seen = window_->recorded_calls();
    return FakeTray::create_icon(std::move(options));
  }
  std::vector<std::string> window_calls_seen;

 private:
  std::shared_ptr<testing::FakeWindow> window_;
};

class OrderNotingShortcuts : public testing::FakeShortcuts {
 public:
  explicit OrderNotingShortcuts(std::shared_ptr<testing::FakeWindow> window)
      : window_(std::move(window)) {}
  // This snapshot holds what the window had received when the hotkey was registered. The test
  // expects exactly {"hide"}, which places the hide between the tray and the shortcut.
  Result<void> register_shortcut(const ParsedHotkey& shortcut,
                                 platform::ShortcutHandler handler) override {
    window_calls_seen = window_->recorded_calls();
    return FakeShortcuts::register_shortcut(shortcut, std::move(handler));
  }
  std::vector<std::string> window_calls_seen;

 private:
  std::shared_ptr<testing::FakeWindow> window_;
};

struct SetupFixture {
  // The body runs after every member is initialized, so tray and shortcuts already watch
  // app->window when install hands them to the app.
  SetupFixture() {
    hotkey_tray.tray = tray;
    hotkey_tray.shortcuts = shortcuts;
    hotkey_tray.install(*app);
  }
  // Members are initialized in declaration order, so app has to come before the two members whose
  // initializers read app->window.
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<OrderNotingTray> tray = std::make_shared<OrderNotingTray>(app->window);
  std::shared_ptr<OrderNotingShortcuts> shortcuts =
      std::make_shared<OrderNotingShortcuts>(app->window);
  testing::HotkeyTrayFixture hotkey_tray;
};

TEST(SetupApp, WiresEverythingInOrderThenPrintsTheBannerAndAnnouncesReadiness) {
  SetupFixture f;
  OutputCapture out(STDOUT_FILENO);
  auto result = setup_app(*f.app);
  // The text is taken before waiting, which proves the banner is written synchronously. The ready
  // line may come later, so it is waited for.
  const std::string at_return = out.text();
  const bool ready_logged = out.wait_for(kReadyLine);
  out.restore();

  ASSERT_TRUE(result) << result.error();
  // Tray first, then the window is hidden, then the default hotkey.
  ASSERT_EQ(f.tray->icons.size(), 1u);
  EXPECT_TRUE(f.tray->window_calls_seen.empty());
  EXPECT_EQ(f.shortcuts->window_calls_seen, std::vector<std::string>{"hide"});
  EXPECT_EQ(f.shortcuts->registered(), std::vector<ParsedHotkey>{testing::hotkey("Alt+Space")});
  EXPECT_EQ(f.app->window->recorded_calls(), std::vector<std::string>{"hide"});
  {
    auto item = f.hotkey_tray.state->autostart_item.lock();
    ASSERT_TRUE(item);
    // The item is non-null, which shows set-up created an autostart item.
    EXPECT_NE(**item, nullptr);
  }

  EXPECT_NE(at_return.find(kBanner), std::string::npos) << at_return;
  ASSERT_TRUE(ready_logged) << out.text();
  const std::string all = out.text();
  // find returns npos when a text is missing, and npos is never less than a found position. A
  // missing earlier text therefore fails the ordering check.
  EXPECT_LT(all.find("Starting reminder scheduler..."), all.find(kBanner));
  EXPECT_LT(all.find(kBanner), all.find(kReadyLine));

  const auto emitted = f.app->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].name, "app-ready");
  EXPECT_EQ(emitted[0].payload, Json(nullptr));

  // The close-window listener stays registered after set-up.
  f.app->window->visible = true;
  // The payload is arbitrary; the listener reacts to the event name alone.
  f.app->deliver(events::kCloseWindow, Json("any"));
  EXPECT_FALSE(f.app->window->visible);

  // The registered hotkey toggles the window.
  f.shortcuts->fire(testing::hotkey("Alt+Space"), platform::ShortcutState::Pressed);
  EXPECT_TRUE(f.app->window->visible);
  // A toggle that shows the window also emits window-restored, after app-ready.
  EXPECT_EQ(f.app->emitted().back().name, "window-restored");
}

TEST(SetupApp, IgnoredFailuresLeaveTheRestInPlace) {
  const struct {
    const char* label;
    std::function<void(SetupFixture&)> arrange;
  } cases[] = {
      {"hide fails", [](SetupFixture& f) { f.app->window->failing["hide"] = true; }},
      {"Alt+Space held by another program",
       [](SetupFixture& f) { f.shortcuts->held_elsewhere[testing::hotkey("Alt+Space")] = true; }},
      {"autostart query fails",
       [](SetupFixture& f) { f.hotkey_tray.autostart->query_error = "no such file"; }},
  };
  // Each case gets a fresh fixture, so one arrangement cannot leak into the next.
  for (const auto& c : cases) {
    SetupFixture f;
    c.arrange(f);
    OutputCapture out(STDOUT_FILENO);
    auto result = setup_app(*f.app);
    const bool ready = out.wait_for(kReadyLine);
    out.restore();
    ASSERT_TRUE(result) << c.label << ": " << result.error();
    EXPECT_TRUE(ready) << c.label;
    EXPECT_NE(out.text().find(kBanner), std::string::npos) << c.label;
    // The tray icon is still present, showing the failure did not undo earlier steps.
    EXPECT_EQ(f.tray->icons.size(), 1u) << c.label;
  }
}

TEST(SetupApp, ATrayBuildErrorIsReturnedBeforeAnythingElse) {
  SetupFixture f;
  f.tray->failure = "no status notifier";
  OutputCapture out(STDOUT_FILENO);
  auto result = setup_app(*f.app);
  out.restore();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no status notifier");
  // No window call and no shortcut registration: set-up returned before the hide step.
  EXPECT_TRUE(f.app->window->recorded_calls().empty());
  EXPECT_TRUE(f.shortcuts->registered().empty());
  EXPECT_EQ(out.text().find("Q7 Task Manager started!"), std::string::npos);
}

TEST(EmitAppReady, LogsAFailedEmissionOnStandardError) {
  auto app = std::make_shared<FakeApp>();
  app->emit_fails = true;
  OutputCapture out(STDOUT_FILENO);
  OutputCapture err(STDERR_FILENO);
  emit_app_ready(app->handle());
  err.restore();
  out.restore();
  EXPECT_EQ(err.text(), "[app-ready] Failed to emit event: emit failed\n");
  EXPECT_EQ(out.text(), "");
}

TEST(EmitAppReady, HoldsItsHandleOnlyWhileItRuns) {
  auto app = std::make_shared<FakeApp>();
  OutputCapture out(STDOUT_FILENO);
  emit_app_ready(app->handle());
  out.restore();
  // A count of 1 means nothing made by the call still shares ownership of the fake once it
  // returns.
  EXPECT_EQ(app.use_count(), 1);
  EXPECT_EQ(out.text(), std::string(kReadyLine) + "\n");
}

TEST(SetupAppDeathTest, MissingPopupWindowIsFatal) {
  // The threadsafe style re-executes the test binary for the death statement instead of only
  // forking, so threads already in the process do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit with code 101, and its standard error must match "popup".
  EXPECT_EXIT(
      {
        SetupFixture f;
        f.app->has_window = false;
        (void)setup_app(*f.app);
      },
      ::testing::ExitedWithCode(101), "popup");
}

}  // namespace
}  // namespace q7
