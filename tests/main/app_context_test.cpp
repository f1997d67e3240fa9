/*
 * Tests that build_app_context returns one fixed configuration: exact identity strings, one popup
 * window with set sizes and flags, a per-command grant list for that window, the shell and opener
 * scopes, a 16 by 16 default icon, and the embedded asset table. Each test builds a fresh context,
 * so no state is shared between tests.
 */
#include "main/app_context.h"

#include <gtest/gtest.h>

namespace q7 {
namespace {

// Every identity string is compared exactly, so any change to the product metadata has to be
// repeated here.
TEST(AppContextTest, Identity) {
  const auto identity = build_app_context().identity;
  EXPECT_EQ(identity.product_name, "Q7 Task Manager");
  EXPECT_EQ(identity.version, "2.5.0");
  EXPECT_EQ(identity.identifier, "com.orvelmark.q7tasks");
  EXPECT_EQ(identity.package_name, "nv-task-manager");
  EXPECT_EQ(identity.authors, "Q7 Team");
  EXPECT_EQ(identity.description, "Norrivane Task Manager");
}

TEST(AppContextTest, OnePopupWindowCreatedHiddenAndFrameless) {
  const auto context = build_app_context();
  // ASSERT rather than EXPECT, so the test stops before indexing windows[0] when the list is
  // empty.
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows[0];
  EXPECT_EQ(w.label, "popup");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Q7-Tasks");
  // Width and height are compared as a pair, so one failure message shows both values.
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(520, 740));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height),
            std::make_pair(std::optional(460), std::optional(420)));
  EXPECT_EQ(std::make_pair(w.max_width, w.max_height),
            std::make_pair(std::optional(1600), std::optional(1200)));
  // No fixed coordinates and no centering; the single check fails if any one of the three is set.
  EXPECT_FALSE(w.x.has_value() || w.y.has_value() || w.center);
  // Each entry pairs the actual flag with its expected value under its configuration key, so a
  // failing check at the loop below names the flag.
  const std::pair<const char*, std::pair<bool, bool>> flags[] = {
      {"resizable", {w.resizable, true}},
      {"maximizable", {w.maximizable, false}},
      {"minimizable", {w.minimizable, true}},
      {"closable", {w.closable, true}},
      {"visible", {w.visible, false}},
      {"decorations", {w.decorations, false}},
      {"skipTaskbar", {w.skip_taskbar, true}},
      {"focus", {w.focus, true}},
      {"focusable", {w.focusable, true}},
      {"alwaysOnTop", {w.always_on_top, false}},
      {"alwaysOnBottom", {w.always_on_bottom, false}},
      {"fullscreen", {w.fullscreen, false}},
      {"maximized", {w.maximized, false}},
      {"transparent", {w.transparent, false}},
      {"contentProtected", {w.content_protected, false}},
      {"visibleOnAllWorkspaces", {w.visible_on_all_workspaces, false}},
      {"shadow", {w.shadow, true}},
      {"dragDropEnabled", {w.drag_drop_enabled, true}},
  };
  for (const auto& [key, values] : flags) EXPECT_EQ(values.first, values.second) << key;
  EXPECT_FALSE(w.theme.has_value());
}

// The grants map must hold the popup label alone; at() throws if it is missing, which also fails
// the test.
TEST(AppContextTest, GrantsThePopupExactlyItsThirtyEightCommands) {
  const auto context = build_app_context();
  ASSERT_EQ(context.grants.size(), 1u);
  const auto& grants = context.grants.at("popup");
  std::map<std::string, int> per_extension;
  // Grants are counted by the text before '|'; without a '|' the whole string counts as its own
  // group. The six expected counts add up to 38.
  for (const auto& g : grants) per_extension[g.substr(0, g.find('|'))]++;
  EXPECT_EQ(per_extension, (std::map<std::string, int>{{"plugin:window", 13},
                                                       {"plugin:event", 4},
                                                       {"plugin:autostart", 3},
                                                       {"plugin:notification", 16},
                                                       {"plugin:shell", 1},
                                                       {"plugin:opener", 1}}));
  for (const char* needed :
       {"plugin:window|set_position", "plugin:window|start_dragging", "plugin:event|emit_to",
        "plugin:autostart|enable", "plugin:notification|register_action_types", "plugin:shell|open",
        "plugin:opener|open_url"}) {
    EXPECT_EQ(grants.count(needed), 1u) << needed;
  }
  // Some refused names belong to extensions that are otherwise granted, which shows grants are
  // given per command, not per extension.
  for (const char* refused :
       {"plugin:app|version", "plugin:window|set_title", "plugin:shell|execute",
        "plugin:opener|open_path", "plugin:global-shortcut|register"}) {
    EXPECT_EQ(grants.count(refused), 0u) << refused;
  }
}

TEST(AppContextTest, ScopesIconAndPageSet) {
  const auto context = build_app_context();
  EXPECT_EQ(context.scopes.shell_open_pattern, R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  EXPECT_EQ(context.scopes.opener_urls,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(context.default_icon.width, 16);
  EXPECT_EQ(context.default_icon.height, 16);
  // 1024 bytes is 16 × 16 pixels × 4 RGBA bytes.
  EXPECT_EQ(context.default_icon.rgba.size(), 1024u);
  // The pointer is compared, not the contents, so the context must refer to the single embedded
  // asset table.
  EXPECT_EQ(context.assets, &assets::embedded_assets);
  EXPECT_TRUE(context.global_bridge);
  EXPECT_FALSE(context.content_security_policy.has_value());
}

}  // namespace
}  // namespace q7
