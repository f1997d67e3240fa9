// The arguments of one of the fifteen commands (picked by the first byte), as JSON
// text: decoded by the dispatcher's readers, answered with a value or an error text.
#include <array>

#include "fuzz_support.h"

using namespace q7;

namespace {
constexpr std::array<const char*, 16> kCommands = {
    "open_external",         "register_hotkey",       "get_current_hotkey",
    "test_hotkey",           "check_hotkey_conflicts", "start_hotkey_recording",
    "stop_hotkey_recording", "show_hotkey_dialog",     "schedule_reminder",
    "cancel_reminder",       "get_pending_reminders",  "restore_reminders",
    "show_notification",     "check_notification_permission",
    "request_notification_permission", "no_such_command"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const CommandBodies bodies = fuzzing::inert_bodies();
  const std::string name = kCommands[data[0] % kCommands.size()];
  const auto text = fuzzing::as_text(data + 1, size - 1);
  const Json args = Json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;
  auto answer = dispatch_command_with(bodies, name, args, fuzzing::fake_app());
  if (answer) {
    // A reply must serialise, whatever bytes the arguments carried.
    (void)answer->dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } else if (answer.error().empty()) {
    fuzzing::violated("an error without text", text);
  }
  return 0;
}
