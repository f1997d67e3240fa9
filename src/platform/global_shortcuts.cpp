/*
 * Turns hotkeys into text; each branch of key_code_name compares against ranges of the KeyCode
 * enum, so the enum order is part of the names.
 */
#include "platform/global_shortcuts.h"

#include <array>

namespace q7::platform {

std::string key_code_name(KeyCode key) {
  auto index = static_cast<int>(key);
  if (key <= KeyCode::KeyZ) return std::string("Key") + static_cast<char>('A' + index);
  if (key <= KeyCode::Digit9) {
    return std::string("Digit") +
           static_cast<char>('0' + index - static_cast<int>(KeyCode::Digit0));
  }
  // F12 has index 47 and F1 36, so 47 - 36 + 1 gives "F12"; Space, index 48, is kNamed[0].
  if (key <= KeyCode::F12) return "F" + std::to_string(index - static_cast<int>(KeyCode::F1) + 1);
  static constexpr std::array<const char*, 6> kNamed = {"Space", "Tab",    "Escape",
                                                        "Enter", "Delete", "Backspace"};
  return kNamed[index - static_cast<int>(KeyCode::Space)];
}

std::string describe(const ParsedHotkey& hotkey) {
  std::string text;
  // Modifiers always come out in this fixed order, whatever order they were added in.
  if (hotkey.modifiers.has(Modifier::Alt)) text += "Alt+";
  if (hotkey.modifiers.has(Modifier::Control)) text += "Control+";
  if (hotkey.modifiers.has(Modifier::Shift)) text += "Shift+";
  if (hotkey.modifiers.has(Modifier::Super)) text += "Super+";
  return text + key_code_name(hotkey.key);
}

}  // namespace q7::platform
