// The framework's runtime on a real (virtual) display: window creation before the
// set-up hook, ordered delivery from many threads, window operations from any thread,
// fatal set-up failures. Needs an X display: labelled e2e, run by scripts/test-shell.
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "main/app_context.h"
#include "framework/app.h"
#include "framework/native_window.h"

namespace q7::fw {
namespace {

// Private data directories before GLib reads (and caches) them.
const bool kPrivateDirs = [] {
  char pattern[] = "/tmp/q7-framework-gui-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return false;
  setenv("XDG_DATA_HOME", (std::string(dir) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(dir) + "/cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  return true;
}();

std::unique_ptr<App> build_app(Builder& builder) {
  auto app = builder.build(build_app_context());
  if (!app) ADD_FAILURE() << app.error();
  return app ? std::move(*app) : nullptr;
}

TEST(FrameworkRuntimeTest, PopupExistsHiddenBeforeSetupAndEventsKeepTheirOrder) {
  ASSERT_TRUE(kPrivateDirs);
  static constexpr int kThreads = 4, kEach = 200;
  std::mutex mutex;
  std::map<int, std::vector<int>> received;
  std::atomic<int> total{0};
  std::atomic<bool> off_main{false};
  std::optional<bool> visible_at_setup;
  std::vector<std::thread> emitters;

  Builder builder;
  builder.set_setup_hook([&](AppHandle& app) -> Result<void> {
    auto popup = app.get_window("popup");
    if (!popup) return make_error("no popup window");
    auto visible = popup->is_visible();
    if (visible) visible_at_setup = *visible;
    const auto main_thread = std::this_thread::get_id();
    app.listen("tick", [&, main_thread, handle = app.handle()](const Json& payload) {
      if (std::this_thread::get_id() != main_thread) off_main = true;
      {
        std::lock_guard lock(mutex);
        received[payload["thread"].get<int>()].push_back(payload["n"].get<int>());
      }
      if (++total == kThreads * kEach) handle->exit(7);
    });
    for (int t = 0; t < kThreads; ++t) {
      emitters.emplace_back([t, handle = app.handle()] {
        for (int n = 0; n < kEach; ++n) (void)handle->emit("tick", Json{{"thread", t}, {"n", n}});
      });
    }
    return success();
  });
  auto app = build_app(builder);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->run(), 7);
  for (auto& e : emitters) e.join();
  EXPECT_EQ(visible_at_setup, std::optional<bool>(false));
  EXPECT_FALSE(off_main);
  ASSERT_EQ(received.size(), static_cast<size_t>(kThreads));
  for (const auto& [thread, numbers] : received) {
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kEach)) << thread;
    for (int n = 0; n < kEach; ++n) ASSERT_EQ(numbers[n], n) << "thread " << thread;
  }
}

TEST(FrameworkRuntimeTest, WindowOperationsWorkFromAnyThread) {
  ASSERT_TRUE(kPrivateDirs);
  std::vector<std::string> failures;
  std::thread worker;
  std::optional<PhysicalSize> size;
  std::vector<bool> visibility;
  std::atomic<int> order{0};
  std::vector<int> ran;  // touched on the main thread only
  Builder builder;
  builder.set_setup_hook([&](AppHandle& app) -> Result<void> {
    worker = std::thread([&, handle = app.handle()] {
      auto popup = handle->get_window("popup");
      auto native = std::dynamic_pointer_cast<NativeWindow>(popup);
      auto note = [&](const char* what, const Result<void>& r) {
        if (!r) failures.push_back(std::string(what) + ": " + r.error());
      };
      if (!native) {
        failures.push_back("the popup has no native window operations");
      } else {
        note("set_position", native->set_position({100, 50}));
        note("show", native->show());
        visibility.push_back(*native->is_visible());
        note("hide", native->hide());
        visibility.push_back(*native->is_visible());
        if (native->set_focus()) failures.push_back("set_focus on a hidden window succeeded");
        visibility.push_back(*native->is_visible());
        note("show again", native->show());
        note("set_focus on the shown window", native->set_focus());
        // The unmap from the hide can arrive after the show, and GDK reads it as an
        // iconify until the map lands: wait for the map rather than sample once.
        bool shown = false;
        for (int i = 0; i < 200 && !shown; ++i) {
          shown = *native->is_visible();
          if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        visibility.push_back(shown);
        if (auto s = native->outer_size()) size = *s;
      }
      handle->run_on_main([&] { ran.push_back(order++); });
      handle->run_on_main([&, handle] {
        ran.push_back(order++);
        if (ran != std::vector<int>{0, 1}) failures.push_back("run_on_main out of order");
        handle->exit(0);
      });
    });
    return success();
  });
  auto app = build_app(builder);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->run(), 0);
  worker.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(visibility, (std::vector<bool>{true, false, false, true}));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 520);
  EXPECT_EQ(size->height, 740);
}

// Lets the main loop run for a while (the set-up hook runs on the main thread).
void pump_main_loop(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A hide followed at once by a show: the display answers the hide's unmap after the
// show has gone out. The window is shown throughout; that late unmap is the
// window's own, not a minimise.
TEST(FrameworkRuntimeTest, AnUnmapFromItsOwnHideIsNotAMinimise) {
  ASSERT_TRUE(kPrivateDirs);
  static constexpr int kRounds = 5, kIterations = 60;
  std::vector<std::string> failures;
  int hidden_readings = 0;
  Builder builder;
  builder.set_setup_hook([&](AppHandle& app) -> Result<void> {
    auto native = std::dynamic_pointer_cast<NativeWindow>(app.get_window("popup"));
    if (!native) return make_error("the popup has no native window operations");
    if (!native->show()) return make_error("show failed");
    pump_main_loop(std::chrono::milliseconds(300));
    for (int round = 0; round < kRounds; ++round) {
      if (!native->hide()) failures.push_back("hide failed");
      gdk_display_sync(gdk_display_get_default());  // the unmap is waiting to be read
      if (!native->show()) failures.push_back("show failed");
      gdk_display_sync(gdk_display_get_default());
      for (int i = 0; i < kIterations; ++i) {
        auto visible = native->is_visible();
        if (!visible)
          failures.push_back("is_visible failed: " + visible.error());
        else if (!*visible)
          ++hidden_readings;
        g_main_context_iteration(nullptr, FALSE);
      }
      pump_main_loop(std::chrono::milliseconds(50));
    }
    if (!native->hide()) failures.push_back("the last hide failed");
    gdk_display_sync(gdk_display_get_default());
    pump_main_loop(std::chrono::milliseconds(50));
    auto after_hide = native->is_visible();
    if (!after_hide || *after_hide) failures.push_back("a hidden window reads as visible");
    app.exit(0);
    return success();
  });
  auto app = build_app(builder);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->run(), 0);
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(hidden_readings, 0) << "the shown window read as not visible";
}

// An emitter off the main thread learns whether its event was handed over: once the
// application is on its way out, nothing is, and it is told so.
TEST(FrameworkRuntimeTest, EventsThatReachNobodyAreNotReportedAsEmitted) {
  ASSERT_TRUE(kPrivateDirs);
  std::thread worker;
  std::optional<Result<void>> while_running, while_exiting;
  Builder builder;
  builder.set_setup_hook([&](AppHandle& app) -> Result<void> {
    worker = std::thread([&, handle = app.handle()] {
      while_running = handle->emit("probe", nullptr);
      handle->exit(0);
      while_exiting = handle->emit("probe", nullptr);
    });
    return success();
  });
  auto app = build_app(builder);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->run(), 0);
  worker.join();
  ASSERT_TRUE(while_running.has_value() && while_exiting.has_value());
  EXPECT_TRUE(while_running->ok()) << while_running->error();
  ASSERT_FALSE(while_exiting->ok());
  EXPECT_NE(while_exiting->error().find("not delivered"), std::string::npos)
      << while_exiting->error();
}

TEST(FrameworkRuntimeDeathTest, FailingSetupHookEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Builder builder;
        builder.set_setup_hook(
            [](AppHandle&) -> Result<void> { return make_error("tray refused"); });
        auto app = builder.build(build_app_context());
        if (app) (*app)->run();
        std::exit(3);
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: tray refused");
}

}  // namespace
}  // namespace q7::fw
