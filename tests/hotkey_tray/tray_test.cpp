/*
 * Tests the tray built by setup_tray on the HotkeyTrayFixture fakes: one icon with a six-item
 * menu, whose picks go through the icon's on_menu_event and whose icon events go through
 * on_icon_event. Picks are made the way the tray facility makes them, so the check mark flips
 * before the handler runs. The tests then read the printed lines and the state of the fake window,
 * shortcut service, autostart entry and URL opener. The Enable Hotkey and Start at Login marks
 * must stay in step with the registration and with the autostart entry, even when the page changes
 * that entry. Fatal paths are checked as death tests that expect exit code 101.
 */
#include <gtest/gtest.h>

#include "fakes/hotkey_tray_fakes.h"
#include "hotkey_tray/extensions.h"
#include "hotkey_tray/hotkey_commands.h"
#include "hotkey_tray/shortcut_service.h"
#include "hotkey_tray/tray_menu.h"
#include "hotkey_tray/tray_setup.h"

namespace q7 {
namespace {

using platform::ButtonState;
using platform::CheckMenuItem;
using platform::MouseButton;
using platform::TrayIconEvent;
using testing::hotkey;

// The fixture supplies the fake app, its AppState, the fake tray and the shortcut, autostart and
// opener fakes that these tests inspect and configure.
class Tray : public ::testing::Test, public testing::HotkeyTrayFixture {
 protected:
  // The image decoder may leave a worker thread behind.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Builds the tray, requires exactly one icon and then registers the default hotkey. Tests that
  // pick hotkey_toggle therefore start with Alt+Space registered and its mark on.
  void set_up_tray() {
    auto built = setup_tray(*app);
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_EQ(tray->icons.size(), 1u);
    register_default_hotkey(*app);
  }
  // at(0) throws when no tray has been built yet, instead of reading past an empty list.
  platform::TrayIconOptions& icon() { return tray->icons.at(0); }
  // What the user's pick does in the tray facility: the mark flips, then the handler runs.
  std::string pick(const std::string& id) {
    ::testing::internal::CaptureStdout();
    // stdout is captured around the pick, so tests can compare the exact lines the menu handler
    // prints.
    icon().menu->pick(id, icon().on_menu_event);
    return ::testing::internal::GetCapturedStdout();
  }
  // Looks the item up by id and casts without checking its kind. The caller must pass the id of a
  // check item, and an unknown id throws.
  CheckMenuItem& check_item(const std::string& id) {
    for (auto& item : icon().menu->items()) {
      if (item->id() == id) return static_cast<CheckMenuItem&>(*item);
    }
    throw std::runtime_error("no item " + id);
  }
};

TEST_F(Tray, BuildsTheIconAndTheSixItems) {
  set_up_tray();
  EXPECT_EQ(icon().id, "main");
  EXPECT_EQ(icon().tooltip, "Q7 Task Manager");
  EXPECT_EQ(icon().icon.width, 32);
  EXPECT_EQ(icon().icon.height, 32);
  // 32 × 32 pixels at four bytes each give 4096 bytes.
  EXPECT_EQ(icon().icon.pixels.size(), 32u * 32u * 4u);

  struct Expected {
    std::string id, label;
    bool check, checked;
  };
  // Ids, labels and kinds in menu order. Enable Hotkey starts checked because set_up_tray
  // registered the default hotkey, and Start at Login starts unchecked because the fake entry
  // starts off.
  const std::vector<Expected> expected = {
      {"toggle", "Open/Hide", false, false},
      {"hotkey_toggle", "Enable Hotkey", true, true},
      {"change_hotkey", "Change Hotkey", false, false},
      {"autostart_toggle", "Start at Login", true, false},
      {"check_updates", "Check for Updates", false, false},
      {"quit", "Quit", false, false},
  };
  const auto& items = icon().menu->items();
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->id(), expected[i].id);
    EXPECT_EQ(items[i]->label(), expected[i].label);
    EXPECT_TRUE(items[i]->enabled());
    ASSERT_EQ(items[i]->is_check(), expected[i].check) << expected[i].id;
    if (expected[i].check) {
      EXPECT_EQ(static_cast<CheckMenuItem&>(*items[i]).is_checked(), expected[i].checked);
    }
  }
  // AppState holds the very item of the menu.
  EXPECT_EQ(state->autostart_item.lock().value()->get(), items[3].get());
  // register_default_hotkey registered Alt+Space and nothing else.
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
}

TEST_F(Tray, StartAtLoginMarkFollowsTheEntryAtSetUp) {
  struct Case {
    bool enabled;
    std::optional<std::string> query_error;
    bool checked;
  };
  // The third case shows that an entry that cannot be read leaves the mark off, even though the
  // fake says it is enabled.
  for (const auto& c : std::vector<Case>{{true, std::nullopt, true},
                                         {false, std::nullopt, false},
                                         {true, "cannot read", false}}) {
    // Clearing the icons makes each setup_tray add a fresh single icon, so icon() and check_item
    // read the menu from this round.
    tray->icons.clear();
    autostart->enabled = c.enabled;
    autostart->query_error = c.query_error;
    ASSERT_TRUE(setup_tray(*app).ok());
    EXPECT_EQ(check_item("autostart_toggle").is_checked(), c.checked);
  }
}

TEST_F(Tray, IconBuildFailureIsReturned) {
  tray->failure = "no tray";
  auto built = setup_tray(*app);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "no tray");
}

TEST_F(Tray, UndecodableIconIsFatal) {
  // A few bytes that do not decode as an image. build_tray must end the process with code 101 and
  // a message starting "Failed to load icon".
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_EXIT((void)build_tray(*app, junk, sizeof junk), ::testing::ExitedWithCode(101),
              "^Failed to load icon");
}

// Breaking the autostart_item lock makes set-up exit with code 101. No message is checked.
TEST_F(Tray, BrokenAutostartItemLockIsFatal) {
  state->autostart_item.mark_broken();
  EXPECT_EXIT((void)setup_tray(*app), ::testing::ExitedWithCode(101), "");
}

TEST_F(Tray, OnlyALeftButtonReleaseToggles) {
  set_up_tray();
  using Kind = TrayIconEvent::Kind;
  // Left Down, other buttons, DoubleClick, Enter, Move and Leave are all ignored; none of them may
  // touch the window.
  const std::vector<TrayIconEvent> ignored = {
      {Kind::Click, MouseButton::Left, ButtonState::Down},
      {Kind::Click, MouseButton::Right, ButtonState::Up},
      {Kind::Click, MouseButton::Right, ButtonState::Down},
      {Kind::Click, MouseButton::Middle, ButtonState::Up},
      {Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
      {Kind::Enter, MouseButton::Left, ButtonState::Up},
      {Kind::Move, MouseButton::Left, ButtonState::Up},
      {Kind::Leave, MouseButton::Left, ButtonState::Up},
  };
  for (const auto& event : ignored) icon().on_icon_event(event);
  EXPECT_TRUE(app->window->calls.empty());

  // The first left release shows and focuses the popup and emits window-restored; the second hides
  // it.
  icon().on_icon_event({Kind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_TRUE(app->window->visible);
  EXPECT_TRUE(app->window->focused);
  EXPECT_EQ(app->emitted().at(0).name, "window-restored");
  icon().on_icon_event({Kind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_FALSE(app->window->visible);
}

TEST_F(Tray, PlainItems) {
  set_up_tray();
  pick("toggle");
  EXPECT_TRUE(app->window->visible);

  pick("check_updates");
  // Check for Updates opens the store page; when the opener fails, nothing is printed.
  EXPECT_EQ(opener->opened, std::vector<std::string>{kStorePageUrl});
  opener->failure = "no browser";
  EXPECT_EQ(pick("check_updates"), "");  // failure ignored, nothing logged

  app->window->visible = false;
  auto out = pick("change_hotkey");
  // rfind(..., 0) == 0 is a prefix test: the output must start with these two lines, and more may
  // follow.
  EXPECT_EQ(out.rfind("Change hotkey menu item clicked\nshow_hotkey_dialog command called\n", 0),
            0u);
  EXPECT_TRUE(app->window->visible);
  EXPECT_EQ(app->window->scripts.size(), 1u);

  // With eval failing, both the script error and the wrapped dialog error go to stderr, inner
  // error first.
  app->window->failing["eval"] = true;
  ::testing::internal::CaptureStderr();
  pick("change_hotkey");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to execute script: eval failed\n"
            "Failed to show hotkey dialog: Failed to execute script: eval failed\n");

  // An unknown id must make no window call and must not quit.
  auto calls_before = app->window->calls.size();
  pick("no_such_item");
  EXPECT_EQ(app->window->calls.size(), calls_before);
  EXPECT_FALSE(app->exit_code.has_value());

  // Quit sets exit code 0.
  pick("quit");
  EXPECT_EQ(app->exit_code, 0);
}

// Each pick flips the registration and the mark together and prints the affected hotkey. A
// re-registered hotkey still fires the popup toggle.
TEST_F(Tray, EnableHotkeyActsOnTheRegistration) {
  set_up_tray();
  EXPECT_EQ(pick("hotkey_toggle"), "Hotkey disabled: Alt+Space\n");
  EXPECT_TRUE(shortcuts->registered().empty());
  EXPECT_FALSE(check_item("hotkey_toggle").is_checked());
  EXPECT_EQ(pick("hotkey_toggle"), "Hotkey enabled: Alt+Space\n");
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});
  EXPECT_TRUE(check_item("hotkey_toggle").is_checked());

  // The registration carries the toggle.
  shortcuts->fire(hotkey("Alt+Space"), platform::ShortcutState::Pressed);
  EXPECT_TRUE(app->window->visible);

  // A failed register_hotkey keeps the hotkey registered; the item then switches it off.
  ASSERT_FALSE(register_hotkey(*app, "Ctrl+Foo").ok());
  EXPECT_EQ(pick("hotkey_toggle"), "Hotkey disabled: Alt+Space\n");
  EXPECT_FALSE(check_item("hotkey_toggle").is_checked());

  // Registration failures are ignored; the line is still written.
  shortcuts->handlers.clear();
  // Registration is refused here, yet the pick still prints the enabled line and reports no
  // failure.
  shortcuts->failure = "refused";
  EXPECT_EQ(pick("hotkey_toggle"), "Hotkey enabled: Alt+Space\n");
}

// With no stored hotkey, after "None" or when current_hotkey's lock is broken, the pick prints
// nothing and makes no shortcut call. Unlike a broken autostart_item lock, this is not fatal.
TEST_F(Tray, EnableHotkeyDoesNothingWithoutAStoredHotkey) {
  set_up_tray();
  ASSERT_TRUE(register_hotkey(*app, "None").ok());
  shortcuts->log.clear();
  EXPECT_EQ(pick("hotkey_toggle"), "");
  state->current_hotkey.mark_broken();
  EXPECT_EQ(pick("hotkey_toggle"), "");
  EXPECT_TRUE(shortcuts->log.empty());
}

// One pick switches the entry exactly once, whatever the mark showed before it.
TEST_F(Tray, StartAtLoginSwitchesOnce) {
  struct Case {
    bool entry_on;
    bool mark_before;  // the mark as shown before the pick
    std::string call;
    std::string output;
  };
  // The four cases cover a mark that agrees and one that disagrees with the entry. The call is
  // chosen from the entry read through is_enabled, never from the mark, and the third line reports
  // the mark's new value.
  const std::vector<Case> cases = {
      {false, false, "enable",
       "Autostart currently enabled: false\nAutostart enabled successfully\n"
       "CheckMenuItem updated to: true\n"},
      {true, true, "disable",
       "Autostart currently enabled: true\nAutostart disabled successfully\n"
       "CheckMenuItem updated to: false\n"},
      {false, true, "enable",
       "Autostart currently enabled: false\nAutostart enabled successfully\n"
       "CheckMenuItem updated to: true\n"},
      {true, false, "disable",
       "Autostart currently enabled: true\nAutostart disabled successfully\n"
       "CheckMenuItem updated to: false\n"},
  };
  set_up_tray();
  for (const auto& c : cases) {
    autostart->enabled = c.entry_on;
    // set_checked changes the mark without picking, so the mark can be set against the entry
    // before each pick.
    ASSERT_TRUE(check_item("autostart_toggle").set_checked(c.mark_before).ok());
    autostart->calls.clear();
    EXPECT_EQ(pick("autostart_toggle"), c.output);
    // Exactly one query and one switch per pick.
    EXPECT_EQ(autostart->calls, (std::vector<std::string>{"is_enabled", c.call}));
    EXPECT_EQ(autostart->enabled, !c.entry_on);
    EXPECT_EQ(check_item("autostart_toggle").is_checked(), !c.entry_on);
  }
}

TEST_F(Tray, StartAtLoginFailures) {
  set_up_tray();
  autostart->query_error = "unreadable";
  autostart->enable_error = "read-only";
  ::testing::internal::CaptureStderr();
  // An unreadable entry counts as off, so the pick tries enable. That fails, so only the first
  // line reaches stdout and the failure goes to stderr.
  EXPECT_EQ(pick("autostart_toggle"), "Autostart currently enabled: false\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to enable autostart: read-only\n");
  // The mark stays as the pick flipped it.
  EXPECT_TRUE(check_item("autostart_toggle").is_checked());

  // The entry is on and disable fails. The pick had flipped the mark from on to off, and it stays
  // off.
  autostart->query_error.reset();
  autostart->enabled = true;
  autostart->disable_error = "busy";
  ::testing::internal::CaptureStderr();
  pick("autostart_toggle");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to disable autostart: busy\n");
  EXPECT_FALSE(check_item("autostart_toggle").is_checked());
}

// The page turns start-at-login on by itself a second after its first load: the
// mark must not go on showing the state read at set-up.
TEST_F(Tray, StartAtLoginMarkFollowsTheEntryThePageChanges) {
  set_up_tray();
  // The commands the page calls, run directly against the app.
  auto commands = make_autostart_extension().commands;
  ASSERT_FALSE(check_item("autostart_toggle").is_checked());
  struct Step {
    const char* command;
    std::optional<std::string> failure;
    bool checked;
  };
  // The mark moves only when a command succeeds: enable turns it on, a failed disable leaves it
  // on, disable turns it off, and a failed enable leaves it off.
  for (const auto& step : std::vector<Step>{{"enable", std::nullopt, true},
                                            {"disable", "read-only", true},
                                            {"disable", std::nullopt, false},
                                            {"enable", "read-only", false}}) {
    // Both errors get the same value, so whichever command runs fails or succeeds as the step
    // says.
    autostart->enable_error = autostart->disable_error = step.failure;
    auto reply = commands.at(step.command)(Json::object(), *app);
    EXPECT_EQ(reply.ok(), !step.failure) << step.command;
    EXPECT_EQ(check_item("autostart_toggle").is_checked(), step.checked) << step.command;
  }
  // Asking changes nothing.
  autostart->enabled = true;
  // A query must not move the mark, even though the entry now reads as enabled.
  ASSERT_TRUE(commands.at("is_enabled")(Json::object(), *app).ok());
  EXPECT_FALSE(check_item("autostart_toggle").is_checked());
}

// After set-up, breaking the autostart_item lock makes the Start at Login pick exit with code 101.
TEST_F(Tray, StartAtLoginWithBrokenItemLockIsFatal) {
  set_up_tray();
  state->autostart_item.mark_broken();
  EXPECT_EXIT(pick("autostart_toggle"), ::testing::ExitedWithCode(101), "");
}

// Exercises platform::Menu directly, without the tray.
TEST(TrayMenu, PickFlipsTheMarkBeforeTheHandlerAndSettingItDoesNotPick) {
  auto item = std::make_shared<CheckMenuItem>("c", "Check", true, false);
  auto disabled = std::make_shared<platform::MenuItem>("d", "Off", false);
  platform::Menu menu({item, disabled});
  std::vector<std::string> seen;
  int observed = 0;
  item->on_mark_changed([&](const CheckMenuItem&) { ++observed; });
  // The handler reads the mark, which shows the flip happened before the handler was called.
  menu.pick("c", [&](const std::string& id) {
    seen.push_back(id + (item->is_checked() ? " checked" : " unchecked"));
  });
  EXPECT_EQ(seen, std::vector<std::string>{"c checked"});
  ASSERT_TRUE(item->set_checked(false).ok());
  ASSERT_TRUE(item->set_checked(false).ok());
  // The second set_checked(false) does not change the value, so the observer is not called again.
  EXPECT_EQ(observed, 2);  // the pick's flip and one real change
  // Picking a disabled item does not call the handler.
  menu.pick("d", [&](const std::string& id) { seen.push_back(id); });
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace q7
