// The desktop-notifications extension: the page-side facility's commands over the
// platform notifier. The page itself raises notifications through the shell's own
// commands; these answer as the facility would on a desktop, where permission is
// always granted and there are no channels, pending or active lists.
#include "reminders/notification_extension.h"

#include "platform/notifier.h"
#include "platform/sound.h"

namespace q7 {
namespace {

constexpr const char* kAppName = "Q7 Task Manager";

// Reads the notification's title and body from its options object ("options" of the
// call, or the call's arguments themselves).
Result<std::pair<std::string, std::string>> read_title_and_body(const Json& options) {
  if (!options.is_object()) return make_error("notification options must be an object");
  std::pair<std::string, std::string> texts;
  for (auto [key, target] : {std::pair{"title", &texts.first}, std::pair{"body", &texts.second}}) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) continue;
    if (!it->is_string())
      return make_error(std::string("notification ") + key + " must be a string");
    *target = it->get<std::string>();
  }
  return texts;
}

Result<void> show_one(fw::AppHandle& app, const Json& options) {
  auto texts = read_title_and_body(options);
  if (!texts) return make_error(texts.error());
  auto notifier = app.state<platform::Notifier>();
  if (!notifier) return make_error("notifications are not available");
  return notifier->show(texts->first, texts->second);
}

Result<Json> notify(const Json& args, fw::AppHandle& app) {
  const Json& options = args.is_object() && args.contains("options") ? args["options"] : args;
  auto shown = show_one(app, options);
  if (!shown) return make_error(shown.error());
  return Json(nullptr);
}

Result<Json> batch(const Json& args, fw::AppHandle& app) {
  if (!args.is_object() || !args.contains("notifications") || !args["notifications"].is_array()) {
    return make_error("notifications must be a list");
  }
  for (const Json& options : args["notifications"]) {
    auto shown = show_one(app, options);
    if (!shown) return make_error(shown.error());
  }
  return Json(nullptr);
}

fw::PluginCommand constant(Json reply) {
  return [reply = std::move(reply)](const Json&, fw::AppHandle&) -> Result<Json> { return reply; };
}

}  // namespace

fw::Extension make_notification_extension() {
  fw::Extension extension{.name = "notification"};
  extension.commands = {
      {"batch", batch},
      {"cancel", constant(nullptr)},
      {"check_permissions", constant("granted")},
      {"create_channel", constant(nullptr)},
      {"delete_channel", constant(nullptr)},
      {"get_active", constant(Json::array())},
      {"get_pending", constant(Json::array())},
      {"is_permission_granted", constant(true)},
      {"list_channels", constant(Json::array())},
      {"notify", notify},
      {"permission_state", constant("granted")},
      {"register_action_types", constant(nullptr)},
      {"register_listener", constant(nullptr)},
      {"remove_active", constant(nullptr)},
      {"request_permission", constant("granted")},
      {"show", notify},
  };
  // Services registered before (tests' fakes) are kept.
  extension.setup = [](fw::AppHandle& app) -> Result<void> {
    app.states().manage<platform::Notifier>(platform::make_libnotify_notifier(kAppName));
    app.states().manage<platform::Sound>(platform::make_canberra_sound());
    return success();
  };
  return extension;
}

}  // namespace q7
