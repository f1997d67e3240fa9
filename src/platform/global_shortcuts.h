#pragma once
// System-wide key combinations: a registration per (modifiers, key), each with the
// handler that the service calls on the main thread when the combination is pressed
// and when it is released.
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"

namespace q7::platform {

enum class Modifier : std::uint8_t { Alt = 1, Control = 2, Shift = 4, Super = 8 };

class HotkeyModifiers {
 public:
  constexpr HotkeyModifiers() = default;
  constexpr HotkeyModifiers(std::initializer_list<Modifier> flags) {
    for (auto flag : flags) add(flag);
  }
  constexpr void add(Modifier flag) { bits_ |= static_cast<std::uint8_t>(flag); }
  constexpr bool has(Modifier flag) const { return (bits_ & static_cast<std::uint8_t>(flag)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint8_t bits() const { return bits_; }
  constexpr auto operator<=>(const HotkeyModifiers&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// Named by the W3C UI Events `code` values.
enum class KeyCode : std::uint8_t {
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Space,
  Tab,
  Escape,
  Enter,
  Delete,
  Backspace,
};

// "KeyA", "Digit5", "F12", "Space", ...
std::string key_code_name(KeyCode key);

// Two values are one shortcut when both fields are equal.
struct ParsedHotkey {
  HotkeyModifiers modifiers;
  KeyCode key = KeyCode::Space;
  auto operator<=>(const ParsedHotkey&) const = default;
};

// "Alt+Control+Shift+Super+KeyK" style, for messages and tests.
std::string describe(const ParsedHotkey& hotkey);

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const ParsedHotkey& shortcut, ShortcutState state)>;

// Who holds the hotkey, for the hotkey dialog to tell the user.
struct ShortcutBinding {
  enum class Owner {
    Program,  // this program takes the key itself (a grab)
    Desktop,  // the desktop binds it on the program's behalf and may change it
    Nobody,   // the desktop lets no program take a global key
  };
  Owner owner = Owner::Program;
  // Desktop: the trigger the desktop reports as bound; empty while it reports none.
  std::string trigger;
  // Desktop: where the user changes the trigger in the desktop's own settings.
  std::string settings_place;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual ShortcutBinding binding() const { return {}; }
  // Whether this program holds a registration for the shortcut now.
  virtual bool is_registered(const ParsedHotkey& shortcut) = 0;
  // A combination held by another application gives an error text containing
  // "already registered".
  virtual Result<void> register_shortcut(const ParsedHotkey& shortcut, ShortcutHandler handler) = 0;
  virtual Result<void> unregister_shortcut(const ParsedHotkey& shortcut) = 0;
};

}  // namespace q7::platform
