/*
 * Tests the popup window helpers against FakeApp and FakeWindow. The fake window records the name
 * of each call, can be told to fail chosen operations and tracks whether it is visible, minimised
 * and focused. The fake app records emitted events and delivers incoming ones to listeners.
 * toggle_popup is checked through a table of visibility and failure combinations, and the
 * close-window listener is checked across payloads, failures and threads.
 */
#include "shell_core/popup_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_app.h"
#include "shell_core/shell_events.h"

namespace q7 {
namespace {

using testing::FakeApp;

// One toggle scenario: failing names the window operations that fail, calls is the exact sequence
// of operations expected, and the last two fields give the expected event and final visibility.
struct ToggleCase {
  const char* label;
  bool visible;
  std::vector<std::string> failing;
  bool emit_fails;
  std::vector<std::string> calls;
  bool restored_emitted;
  bool visible_after;
};

void PrintTo(const ToggleCase& c, std::ostream* os) {
  *os << c.label;
}

class Toggle : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(Toggle, ShowsOrHidesIgnoringEveryFailure) {
  const auto& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  app->window->visible = c.visible;
  for (const auto& op : c.failing) app->window->failing[op] = true;
  app->emit_fails = c.emit_fails;

  toggle_popup(*app);

  EXPECT_EQ(app->window->calls, c.calls);
  EXPECT_EQ(app->window->visible, c.visible_after);
  const auto emitted = app->emitted();
  if (c.restored_emitted) {
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].name, "window-restored");
    EXPECT_EQ(emitted[0].payload, Json(nullptr));
  } else {
    EXPECT_TRUE(emitted.empty());
  }
}

const std::vector<std::string> kShowSteps = {"is_visible", "show", "set_focus"};
const std::vector<std::string> kHideSteps = {"is_visible", "hide"};

// Failures never stop the sequence. When the visibility query fails, an on-screen window is still
// shown and focused. When show fails, focus is still tried and window-restored is still emitted,
// but the window stays hidden. When the emit fails, the window appears but no event is recorded.
INSTANTIATE_TEST_SUITE_P(
    Table, Toggle,
    ::testing::Values(
        ToggleCase{"hidden", false, {}, false, kShowSteps, true, true},
        ToggleCase{"visible", true, {}, false, kHideSteps, false, false},
        // Unknown visibility counts as hidden, even for a window that is on screen.
        ToggleCase{"query fails", true, {"is_visible"}, false, kShowSteps, true, true},
        ToggleCase{"show fails", false, {"show"}, false, kShowSteps, true, false},
        ToggleCase{"focus fails", false, {"set_focus"}, false, kShowSteps, true, true},
        ToggleCase{
            "show and focus fail", false, {"show", "set_focus"}, false, kShowSteps, true, false},
        ToggleCase{"emit fails", false, {}, true, kShowSteps, false, true},
        ToggleCase{"hide fails", true, {"hide"}, false, kHideSteps, false, true}));

TEST(TogglePopup, WithoutAWindowDoesNothing) {
  auto app = std::make_shared<FakeApp>();
  app->has_window = false;
  toggle_popup(*app);
  EXPECT_TRUE(app->window->calls.empty());
  EXPECT_TRUE(app->emitted().empty());
}

TEST(TogglePopup, TwiceHidesThenShowsWithOneRestoredEvent) {
  auto app = std::make_shared<FakeApp>();
  app->window->visible = true;
  toggle_popup(*app);
  EXPECT_FALSE(app->window->visible);
  toggle_popup(*app);
  EXPECT_TRUE(app->window->visible);
  EXPECT_TRUE(app->window->focused);
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].name, "window-restored");
}

// A minimised window counts as needing to be shown: it gets the show steps, is no longer minimised
// and emits window-restored.
TEST(TogglePopup, BringsAMinimisedWindowBackInsteadOfHidingIt) {
  auto app = std::make_shared<FakeApp>();
  app->window->visible = true;
  app->window->minimized = true;
  toggle_popup(*app);
  EXPECT_EQ(app->window->calls, kShowSteps);
  EXPECT_TRUE(app->window->visible);
  EXPECT_FALSE(app->window->minimized);
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].name, "window-restored");
  // Back on screen, the next toggle hides it.
  toggle_popup(*app);
  EXPECT_FALSE(app->window->visible);
}

// Only a window with the expected label is returned, so swapping in a window labelled other gives
// nullptr.
TEST(GetPopupWindow, LooksUpTheLabelEachTime) {
  auto app = std::make_shared<FakeApp>();
  EXPECT_EQ(get_popup_window(*app), app->window);
  app->has_window = false;
  EXPECT_EQ(get_popup_window(*app), nullptr);
  app->has_window = true;
  app->window = std::make_shared<testing::FakeWindow>("other");
  EXPECT_EQ(get_popup_window(*app), nullptr);
}

// Five payloads of every JSON kind each hide the window, and the repeat while hidden still calls
// hide, making six calls. An event with a different name adds none, and no event is ever emitted
// back.
TEST(CloseWindow, AnyPayloadHidesAndNothingIsAnswered) {
  auto app = std::make_shared<FakeApp>();
  listen_close_window(*app, app->window);
  for (const Json& payload : {Json(nullptr), Json::object(), Json("x"), Json(5),
                              Json::parse(R"([{"deep":[1,2,{"a":null}]}])")}) {
    app->window->visible = true;
    app->deliver(events::kCloseWindow, payload);
    EXPECT_FALSE(app->window->visible) << payload.dump();
  }
  // Already hidden: hiding again changes nothing.
  app->deliver(events::kCloseWindow, nullptr);
  EXPECT_FALSE(app->window->visible);
  EXPECT_TRUE(app->emitted().empty());
  app->deliver("close-windows", nullptr);
  EXPECT_EQ(app->window->calls.size(), 6u);
}

// A failed hide is not retried and no visibility query comes before it.
TEST(CloseWindow, FailedHideIsIgnored) {
  auto app = std::make_shared<FakeApp>();
  app->window->visible = true;
  app->window->failing["hide"] = true;
  listen_close_window(*app, app->window);
  app->deliver(events::kCloseWindow, nullptr);
  EXPECT_TRUE(app->window->visible);
  EXPECT_EQ(app->window->calls, std::vector<std::string>{"hide"});
}

// Four threads deliver 25 events each, and all 100 must produce a hide call.
TEST(CloseWindow, ListenerRunsOnAnyThread) {
  auto app = std::make_shared<FakeApp>();
  listen_close_window(*app, app->window);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&app, i] {
      for (int k = 0; k < 25; ++k) app->deliver(events::kCloseWindow, Json(i * 100 + k));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(app->window->recorded_calls(), std::vector<std::string>(100, "hide"));
}

// The handle is moved into the call; once it returns the weak pointer has expired, so the function
// keeps no copy of the window.
TEST(CloseWindow, SingleUseFormLetsGoOfTheHandle) {
  auto window = std::make_shared<testing::FakeWindow>();
  std::weak_ptr<testing::FakeWindow> watch = window;
  window->visible = true;
  auto held = window;
  window.reset();
  hide_popup_on_close_window_once(std::move(held), Json::object());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace q7
