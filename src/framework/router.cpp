/*
 * Dispatches page commands. A "plugin:" name is checked against the calling window's grant set,
 * then looked up in the table that add_extension fills, and its body runs with the window label
 * visible through calling_window_label. Every other name goes to the shell's handler. The typed
 * readers turn a missing argument, or one of the wrong JSON kind, into the command interface's
 * error text.
 */
#include "framework/router.h"

#include "common/json_describe.h"

#include "framework/permissions.h"

namespace q7::fw {
namespace {

// It is thread-local so that each thread sees only its own running call. It points at the label
// owned by route's caller and is valid only while a CallerScope is alive.
thread_local const std::string* current_caller = nullptr;

class CallerScope {
 public:
  // The previous pointer is saved and restored on destruction, so a plugin command that routes
  // another on the same thread gets its own label back afterwards. Copying is deleted because a
  // copy would restore the pointer twice.
  explicit CallerScope(const std::string& label) : previous_(current_caller) {
    current_caller = &label;
  }
  ~CallerScope() { current_caller = previous_; }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  const std::string* previous_;
};

Error bad_arg(const std::string& key, const std::string& command, const std::string& reason) {
  return make_error(invalid_args_text(key, command, reason));
}

// Returns null both for non-object arguments and for an absent key, so typed_arg reports both as a
// missing key.
const Json* find_arg(const Json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

const std::string& calling_window_label() {
  // When no plugin call is running on this thread, callers get a static empty string instead of a
  // null pointer.
  static const std::string kNone;
  return current_caller != nullptr ? *current_caller : kNone;
}

void CommandRouter::add_extension(const Extension& extension) {
  for (const auto& [command, body] : extension.commands) {
    // An extension named "shell" with the command "open" is stored under "plugin:shell|open". A
    // later extension with the same key replaces the earlier one.
    plugin_commands_["plugin:" + extension.name + "|" + command] = body;
  }
}

Result<OrderedJson> CommandRouter::route(const std::string& window_label, const std::string& name,
                                         const Json& args, AppHandle& app) const {
  // An rfind at position 0 is a starts-with test.
  if (name.rfind("plugin:", 0) == 0) {
    static const std::set<std::string> kNoGrants;
    // A window without an entry in the grants map gets the empty set, so every plugin command it
    // sends is refused.
    auto grants = grants_.find(window_label);
    // Grants are checked before existence, so an ungranted command that does not exist reports
    // "not allowed" rather than "not found".
    auto allowed = check_grant(grants == grants_.end() ? kNoGrants : grants->second, name);
    if (!allowed) return make_error(allowed.error());
    auto command = plugin_commands_.find(name);
    if (command == plugin_commands_.end()) return make_error("Command " + name + " not found");
    CallerScope caller(window_label);
    // Null arguments become an empty object. Other non-object kinds pass through unchanged.
    auto result = command->second(args.is_null() ? Json::object() : args, app);
    if (!result) return make_error(result.error());
    return OrderedJson(*result);
  }
  // When no handler is set, a non-plugin name is reported as not found.
  if (!handler_) return make_error("Command " + name + " not found");
  return handler_(name, args.is_null() ? Json::object() : args, app);
}

// One reader for every argument type: present, of the expected JSON kind.
template <class T>
Result<T> typed_arg(const Json& args, const std::string& key, const std::string& command,
                    bool (Json::*is_kind)() const noexcept, const char* expected) {
  // The error texts take forms such as "command X missing required key K" and "invalid type:
  // <value>, expected a number".
  const Json* value = find_arg(args, key);
  if (value == nullptr)
    return bad_arg(key, command, "command " + command + " missing required key " + key);
  if (!((*value).*is_kind)())
    return bad_arg(key, command,
                   "invalid type: " + describe_json_value(*value) + ", expected " + expected);
  // get<T> runs only after the kind check passes, so any JSON number is read as a double here.
  return value->get<T>();
}

Result<std::string> string_arg(const Json& args, const std::string& key,
                               const std::string& command) {
  return typed_arg<std::string>(args, key, command, &Json::is_string, "a string");
}

Result<double> number_arg(const Json& args, const std::string& key, const std::string& command) {
  return typed_arg<double>(args, key, command, &Json::is_number, "a number");
}

Result<bool> bool_arg(const Json& args, const std::string& key, const std::string& command) {
  return typed_arg<bool>(args, key, command, &Json::is_boolean, "a boolean");
}

}  // namespace q7::fw
