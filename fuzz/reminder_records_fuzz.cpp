// Reminder records as the page sends them: a record read from JSON writes back and
// reads again to the same record.
#include "fuzz_support.h"
#include "shell_core/records.h"

using namespace q7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzing::as_text(data, size);
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  if (auto rule = read_recurrence_rule(value)) {
    const Json written = Json::parse(to_json(*rule).dump());
    auto again = read_recurrence_rule(written);
    if (!again || !(*again == *rule)) fuzzing::violated("a recurrence does not read back", text);
  } else if (rule.error().empty()) {
    fuzzing::violated("a refused recurrence without a reason", text);
  }
  if (auto input = read_reminder_input(value); !input && input.error().empty())
    fuzzing::violated("a refused reminder without a reason", text);
  return 0;
}
