#pragma once
// A framework extension: a named set of "plugin:<name>|<command>" commands that the
// page may call within its grants, plus an optional set-up step.
#include <functional>
#include <map>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"

namespace q7::fw {

using PluginCommand = std::function<Result<Json>(const Json& args, AppHandle& app)>;

struct Extension {
  std::string name;
  std::map<std::string, PluginCommand> commands;
  // Runs once when the application is built, before the event loop (for example to
  // register the extension's platform service in the state registry).
  std::function<Result<void>(AppHandle& app)> setup;
  // Script run in our own pages at document start, after the core bridge.
  std::string page_script;
  // Runs on the main thread each time a window's page starts over: a new document is
  // committed (a load or a reload) or the page's web process ended. What the page
  // before had started in the shell ends with it.
  std::function<void(AppHandle& app)> on_page_reset;
};

}  // namespace q7::fw
