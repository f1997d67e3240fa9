/*
 * Tests the autostart and global-shortcut extensions, which reach their platform services through
 * the application's state store. The autostart commands call whichever Autostart service is stored
 * and pass its errors through unchanged. Setup stores an XDG autostart entry only when no service
 * is present. The global-shortcut extension stores the service produced by its factory and adds no
 * commands.
 */
#include "hotkey_tray/extensions.h"

#include <gtest/gtest.h>

#include "fakes/hotkey_tray_fakes.h"
#include "platform/xdg_autostart.h"

namespace q7 {
namespace {

TEST(AutostartExtension, CommandsReachTheService) {
  auto app = std::make_shared<testing::FakeApp>();
  auto autostart = std::make_shared<testing::FakeAutostart>();
  // The commands find the service by its platform::Autostart type in the application's state.
  app->states().manage<platform::Autostart>(autostart);
  auto extension = make_autostart_extension();
  EXPECT_EQ(extension.name, "autostart");

  auto call = [&](const std::string& name) {
    return extension.commands.at(name)(Json::object(), *app);
  };
  EXPECT_EQ(call("is_enabled").value(), Json(false));
  EXPECT_EQ(call("enable").value(), Json(nullptr));
  EXPECT_EQ(call("is_enabled").value(), Json(true));
  EXPECT_EQ(call("disable").value(), Json(nullptr));
  EXPECT_EQ(call("is_enabled").value(), Json(false));

  // Each failure text set on the fake becomes the command's error, word for word.
  autostart->enable_error = "read-only";
  autostart->disable_error = "busy";
  autostart->query_error = "unreadable";
  EXPECT_EQ(call("enable").error(), "read-only");
  EXPECT_EQ(call("disable").error(), "busy");
  EXPECT_EQ(call("is_enabled").error(), "unreadable");
}

TEST(AutostartExtension, SetUpRegistersTheEntryFileUnlessAServiceIsThere) {
  auto app = std::make_shared<testing::FakeApp>();
  auto extension = make_autostart_extension();
  // Before setup no Autostart service is stored, so a command cannot succeed.
  EXPECT_FALSE(extension.commands.at("enable")(Json::object(), *app).ok());
  ASSERT_TRUE(extension.setup(*app).ok());
  auto service = app->state<platform::Autostart>();
  ASSERT_NE(std::dynamic_pointer_cast<platform::XdgAutostart>(service), nullptr);
  // The entry launches the program with a quoted "--autostarted" argument ending the command line.
  EXPECT_NE(std::dynamic_pointer_cast<platform::XdgAutostart>(service)->entry_text().find(
                "\" \"--autostarted\"\n"),
            std::string::npos);

  auto other = std::make_shared<testing::FakeApp>();
  auto fake = std::make_shared<testing::FakeAutostart>();
  other->states().manage<platform::Autostart>(fake);
  ASSERT_TRUE(extension.setup(*other).ok());
  // A service already present is kept as it is, not replaced.
  EXPECT_EQ(other->state<platform::Autostart>(), fake);
}

TEST(GlobalShortcutExtension, SetUpRegistersTheServiceWithoutCommands) {
  auto app = std::make_shared<testing::FakeApp>();
  auto chosen = std::make_shared<testing::FakeShortcuts>();
  // The factory's result is what setup stores, so the test can compare pointers.
  auto extension = make_global_shortcut_extension([chosen] { return chosen; });
  EXPECT_EQ(extension.name, "global-shortcut");
  EXPECT_TRUE(extension.commands.empty());
  ASSERT_TRUE(extension.setup(*app).ok());
  EXPECT_EQ(app->state<platform::GlobalShortcuts>(), chosen);
}

}  // namespace
}  // namespace q7
