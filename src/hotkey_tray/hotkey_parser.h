#pragma once
// Hotkey texts such as "Alt+Space": modifiers and one key joined by plus signs.
#include <string_view>

#include "common/result.h"
#include "platform/global_shortcuts.h"

namespace q7 {

using platform::HotkeyModifiers;
using platform::KeyCode;
using platform::ParsedHotkey;

// The shortcut, or the text shown to the user: "Unknown modifier: {part}" or
// "Unknown key: {key}. Supported keys: ...". Pure; no logging.
Result<ParsedHotkey> parse_hotkey(std::string_view text);

}  // namespace q7
