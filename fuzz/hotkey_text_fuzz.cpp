// Hotkey texts: parse or a reason; a text that parses gives the same shortcut when
// parsed again.
#include "fuzz_support.h"
#include "hotkey_tray/hotkey_parser.h"

using namespace q7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzing::as_text(data, size);
  auto first = parse_hotkey(text);
  if (!first) {
    if (first.error().empty()) fuzzing::violated("a refused hotkey without a reason", text);
    return 0;
  }
  auto second = parse_hotkey(text);
  if (!second || !(*second == *first)) fuzzing::violated("parsing is not repeatable", text);
  return 0;
}
