#pragma once
// The application context: everything fixed at build time that the framework is
// built from (identity, window definitions, page permissions, icon, page set).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/asset_table.h"

namespace q7::fw {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
};

// One window definition; sizes in logical pixels.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool focus = true;
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  std::optional<std::string> theme;  // none: follow the system
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct Scopes {
  // plugin:shell|open accepts a target only when this ECMAScript pattern matches it.
  std::string shell_open_pattern;
  // plugin:opener|open_url accepts URLs matching one of these globs ("*" = anything).
  std::vector<std::string> opener_urls;
};

struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  // Window label -> the "plugin:" commands its pages (our own origin only) may call.
  std::map<std::string, std::set<std::string>> grants;
  Scopes scopes;
  Icon default_icon;
  const AssetTable* assets = nullptr;
  // The bridge object is installed as a global of every page we serve.
  bool global_bridge = true;
  // No content security policy is applied to the pages.
  std::optional<std::string> content_security_policy;
};

}  // namespace q7::fw
