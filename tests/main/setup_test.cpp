#include "main/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/fake_app.h"
#include "fakes/hotkey_tray_fakes.h"
#include "fakes/output_capture.h"
#include "main/app_state.h"
#include "main/shell_events.h"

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

// The application as the framework hands it to set-up: state registered, window hidden.
// The tray, shortcut and autostart services are fakes, installed with AppState.
std::shared_ptr<FakeApp> started_app() {
  auto app = std::make_shared<FakeApp>();
  testing::HotkeyTrayFixture hotkey_tray;
  hotkey_tray.install(*app);
  return app;
}

bool wait_for_event(FakeApp& app, const std::string& name) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& event : app.emitted()) {
      if (event.name == name) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SetupApp, HidesListensPrintsTheBannerThenAnnouncesReadiness) {
  testing::HotkeyTrayFixture hotkey_tray;
  auto app = hotkey_tray.app;
  OutputCapture out(STDOUT_FILENO);
  auto result = setup_app(*app);
  const std::string at_return = out.text();
  const bool ready_logged = out.wait_for(kReadyLine);
  out.restore();

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(app->window->recorded_calls(), std::vector<std::string>{"hide"});
  EXPECT_NE(at_return.find(kBanner), std::string::npos) << at_return;
  ASSERT_TRUE(ready_logged) << out.text();
  const std::string all = out.text();
  EXPECT_LT(all.find(kBanner), all.find(kReadyLine));

  const auto emitted = app->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].name, "app-ready");
  EXPECT_EQ(emitted[0].payload, Json(nullptr));

  // The tray is up, "Start with Windows" kept in AppState, and Alt+Space registered.
  EXPECT_EQ(hotkey_tray.tray->icons.size(), 1u);
  EXPECT_NE(**hotkey_tray.state->autostart_item.lock(), nullptr);
  EXPECT_TRUE(hotkey_tray.shortcuts->is_registered(testing::hotkey("Alt+Space")));

  // The close-window listener stays registered after set-up.
  app->window->visible = true;
  app->deliver(events::kCloseWindow, Json("any"));
  EXPECT_FALSE(app->window->visible);
}

TEST(SetupApp, IgnoresAFailedHide) {
  auto app = started_app();
  app->window->failing["hide"] = true;
  OutputCapture out(STDOUT_FILENO);
  auto result = setup_app(*app);
  const bool ready = wait_for_event(*app, "app-ready");
  out.wait_for(kReadyLine);
  out.restore();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(ready);
  EXPECT_NE(out.text().find(kBanner), std::string::npos);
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
  EXPECT_EQ(app.use_count(), 1);
  EXPECT_EQ(out.text(), std::string(kReadyLine) + "\n");
}

TEST(SetupAppDeathTest, MissingPopupWindowIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = started_app();
        app->has_window = false;
        (void)setup_app(*app);
      },
      ::testing::ExitedWithCode(101), "popup");
}

}  // namespace
}  // namespace q7
