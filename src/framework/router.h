#pragma once
// Where a page command goes: "plugin:<ext>|<cmd>" to an extension, within the calling
// window's grants; every other name to the shell's command handler.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"
#include "framework/extension.h"

namespace q7::fw {

using CommandHandler =
    std::function<Result<Json>(const std::string& name, const Json& args, AppHandle& app)>;

class CommandRouter {
 public:
  explicit CommandRouter(std::map<std::string, std::set<std::string>> grants = {})
      : grants_(std::move(grants)) {}

  void add_extension(const Extension& extension);
  void set_grants(std::map<std::string, std::set<std::string>> grants) {
    grants_ = std::move(grants);
  }
  void set_handler(CommandHandler handler) { handler_ = std::move(handler); }

  Result<Json> route(const std::string& window_label, const std::string& name, const Json& args,
                     AppHandle& app) const;

 private:
  std::map<std::string, std::set<std::string>> grants_;
  std::map<std::string, PluginCommand> plugin_commands_;
  CommandHandler handler_;
};

// The label of the window whose page called the plugin command now running on this
// thread; empty outside such a call.
const std::string& calling_window_label();

// Argument readers with the command interface's wording for a bad argument.
Result<std::string> string_arg(const Json& args, const std::string& key,
                               const std::string& command);
Result<double> number_arg(const Json& args, const std::string& key, const std::string& command);
Result<bool> bool_arg(const Json& args, const std::string& key, const std::string& command);

}  // namespace q7::fw
