#include "main/commands.h"

#include <array>
#include <string_view>
#include <utility>

namespace q7 {
namespace {

struct Call {
  const std::string& name;
  const Json& args;
  fw::AppHandle& app;
};

Error invalid_args(const Call& call, std::string_view key, const std::string& reason) {
  return make_error(invalid_args_text(std::string(key), call.name, reason));
}

// The member named `key`, or the missing-key error of the call.
Result<const Json*> find_arg(const Call& call, std::string_view key) {
  if (call.args.is_binary()) {
    return invalid_args(call, key,
                        "command " + call.name + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end()) return &*it;
  }
  return invalid_args(call, key,
                      "command " + call.name + " missing required key " + std::string(key));
}

Result<std::string> text_arg(const Call& call, std::string_view key) {
  auto value = find_arg(call, key);
  if (!value) return make_error(value.error());
  if (!(*value)->is_string()) {
    return invalid_args(call, key,
                        "invalid type: " + describe_json_value(**value) + ", expected a string");
  }
  return (*value)->get<std::string>();
}

Result<ReminderInput> reminder_arg(const Call& call, std::string_view key) {
  auto value = find_arg(call, key);
  if (!value) return make_error(value.error());
  auto input = read_reminder_input(**value);
  if (!input) return invalid_args(call, key, input.error());
  return std::move(*input);
}

Result<std::vector<ReminderInput>> reminder_list_arg(const Call& call, std::string_view key) {
  auto value = find_arg(call, key);
  if (!value) return make_error(value.error());
  if (!(*value)->is_array()) {
    return invalid_args(call, key,
                        "invalid type: " + describe_json_value(**value) + ", expected a sequence");
  }
  std::vector<ReminderInput> inputs;
  inputs.reserve((*value)->size());
  for (const Json& element : **value) {
    auto input = read_reminder_input(element);
    if (!input) return invalid_args(call, key, input.error());
    inputs.push_back(std::move(*input));
  }
  return inputs;
}

// Replies, encoded as the page expects them.
Result<OrderedJson> reply(const Result<void>& result) {
  if (!result) return make_error(result.error());
  return OrderedJson(nullptr);
}
Result<OrderedJson> reply(const Result<std::string>& result) {
  if (!result) return make_error(result.error());
  return OrderedJson(*result);
}
Result<OrderedJson> reply(const Result<std::uint64_t>& result) {
  if (!result) return make_error(result.error());
  return OrderedJson(*result);
}
Result<OrderedJson> reply(const Result<std::vector<ScheduledReminder>>& result) {
  if (!result) return make_error(result.error());
  OrderedJson list = OrderedJson::array();
  for (const auto& reminder : *result) list.push_back(to_json(reminder));
  return list;
}
Result<OrderedJson> reply(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}
Result<OrderedJson> reply_bool(bool value) {
  return OrderedJson(value);
}

#define Q7_ARG(var, expr) \
  auto var = (expr);      \
  if (!var) return make_error(var.error())

using Handler = Result<OrderedJson> (*)(const CommandBodies&, const Call&);

constexpr std::array<std::pair<std::string_view, Handler>, 16> kCommands = {{
    {"open_external",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(url, text_arg(c, "url"));
       return reply(b.open_external(c.app, *url));
     }},
    {"register_hotkey",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(hotkey, text_arg(c, "hotkey"));
       return reply(b.register_hotkey(c.app, *hotkey));
     }},
    {"get_current_hotkey",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return reply(b.get_current_hotkey(c.app));
     }},
    {"get_hotkey_binding",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return b.get_hotkey_binding(c.app);
     }},
    {"test_hotkey",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(hotkey, text_arg(c, "hotkey"));
       return reply_bool(b.test_hotkey(c.app, *hotkey));
     }},
    {"check_hotkey_conflicts",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(hotkey, text_arg(c, "hotkey"));
       return to_json(b.check_hotkey_conflicts(*hotkey));
     }},
    {"start_hotkey_recording",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       b.start_hotkey_recording(c.app);
       return OrderedJson(nullptr);
     }},
    {"stop_hotkey_recording",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       b.stop_hotkey_recording(c.app);
       return OrderedJson(nullptr);
     }},
    {"show_hotkey_dialog",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return reply(b.show_hotkey_dialog(c.app));
     }},
    {"schedule_reminder",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(reminder, reminder_arg(c, "reminder"));
       return reply(b.schedule_reminder(c.app, *reminder));
     }},
    {"cancel_reminder",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(id, text_arg(c, "reminderId"));
       return reply(b.cancel_reminder(c.app, *id));
     }},
    {"get_pending_reminders",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return reply(b.get_pending_reminders(c.app));
     }},
    {"restore_reminders",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(inputs, reminder_list_arg(c, "remindersInput"));
       return reply(b.restore_reminders(c.app, *inputs));
     }},
    {"show_notification",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       Q7_ARG(title, text_arg(c, "title"));
       Q7_ARG(body, text_arg(c, "body"));
       return reply(b.show_notification(c.app, *title, *body));
     }},
    {"check_notification_permission",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return reply_bool(b.check_notification_permission(c.app));
     }},
    {"request_notification_permission",
     [](const CommandBodies& b, const Call& c) -> Result<OrderedJson> {
       return reply_bool(b.request_notification_permission(c.app));
     }},
}};

#undef Q7_ARG

}  // namespace

Result<OrderedJson> dispatch_command_with(const CommandBodies& bodies, const std::string& name,
                                          const Json& args, fw::AppHandle& app) {
  for (const auto& [command, handler] : kCommands) {
    if (command == name) return handler(bodies, Call{name, args, app});
  }
  return make_error("Command " + name + " not found");
}

Result<OrderedJson> dispatch_command(const std::string& name, const Json& args,
                                     fw::AppHandle& app) {
  static const CommandBodies bodies;
  return dispatch_command_with(bodies, name, args, app);
}

}  // namespace q7
